// Zip archives from memory: package files and deltas arrive as downloaded bytes. The reader
// refuses a bad archive only with std::system_error; every entry it reads completely (size,
// CRC and AES code checked) is written again by the reproducible writer, stored, deflated,
// LZMA-compressed or AES-encrypted, and reads back with the same name, content and digest.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/tarvlib/SmallQuarantine.h"
#include "tests/fuzz/tarvlib/FuzzScratch.h"

#include "tarvlib/file/PathNames.h"
#include "tarvlib/zip/ZipReader.h"
#include "tarvlib/zip/ZipWriter.h"
#include "tarvlib/zip/mz/Attributes.h"
#include "tarvlib/zip/mz/LzmaStream.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

using namespace tarvlib::zip;

namespace
{
    constexpr const char* kPassword = "fuzz";
    constexpr uint16_t kSha256 = 23;
    constexpr std::size_t kMaxEntries = 32;
    constexpr std::size_t kMaxEntryBytes = std::size_t{1} << 20;
    constexpr std::size_t kMaxTotalBytes = std::size_t{4} << 20;

    struct ReadBack
    {
        std::string name;
        std::string content;
        std::string digest; // the hash extra field, when there is one
    };

    // Reads at most `limit` bytes of the open entry. Empty optional: the entry is larger than
    // the limit, so its end checks did not run.
    std::optional<std::string> ReadBounded(ZipEntry& entry, std::size_t limit)
    {
        std::string content;
        char chunk[16384];
        for (;;)
        {
            const int32_t got = entry.Read(chunk, sizeof chunk);
            if (got < 0)
            {
                throw std::system_error(got, ZipErrorCategory(), "read");
            }
            if (got == 0)
            {
                return content;
            }
            content.append(chunk, static_cast<std::size_t>(got));
            if (content.size() > limit)
            {
                return std::nullopt;
            }
        }
    }

    // Every file entry that reads to its end, in order. Entries whose reading fails are left
    // out; a failure of the archive's own structure ends the walk with std::system_error.
    std::vector<ReadBack> ReadEntries(ZipReader& reader)
    {
        std::vector<ReadBack> entries;
        if (!reader.GotoFirstEntry())
        {
            return entries;
        }
        std::size_t total = 0;
        std::size_t seen = 0;
        do
        {
            const mz_zip_file info = reader.CurrentFileInfo();
            if (mz::mz_zip_attrib_is_dir(info.external_fa, info.version_madeby) == mz::MZ_OK)
            {
                continue;
            }
            ReadBack read{ std::string(info.filename, info.filename_size), {},
                           GetHashExtraField(info, kSha256, 32) };
            try
            {
                ZipEntry raw = reader.OpenCurrentEntry(true);
                const auto stored = ReadBounded(raw, kMaxEntryBytes);
                raw.Close();
                ZipEntry entry = reader.OpenCurrentEntry(false);
                std::optional<std::string> content;
                try
                {
                    content = ReadBounded(entry, std::min(kMaxEntryBytes, kMaxTotalBytes - total));
                }
                catch (...)
                {
                    entry.Close();
                    throw;
                }
                entry.Close();
                if (content)
                {
                    total += content->size();
                    read.content = std::move(*content);
                    entries.push_back(std::move(read));
                }
            }
            catch (const std::system_error&)
            {
                // This entry is refused; the ones after it may still be read.
            }
        } while (++seen < kMaxEntries && total < kMaxTotalBytes && reader.GotoNextEntry());
        return entries;
    }

    ZipWriter::EntryOptions OptionsFor(std::size_t index)
    {
        ZipWriter::EntryOptions options;
        switch (index % 4)
        {
            case 0:
                break;
            case 1:
                options.compressionMethod = mz::MZ_COMPRESS_METHOD_DEFLATE;
                options.level = 6;
                break;
            case 2:
                options.compressionMethod = mz::MZ_COMPRESS_METHOD_LZMA;
                options.level = 9;
                break;
            default:
                options.compressionMethod = mz::MZ_COMPRESS_METHOD_DEFLATE;
                options.level = 1;
                options.password = kPassword;
                options.salt = std::string(16, 's');
                break;
        }
        return options;
    }

    // Writes the entries again and reads the new archive back.
    void CheckRoundTrip(const std::vector<ReadBack>& entries)
    {
        const std::filesystem::path path = FuzzSupport::privateFolder() / "roundtrip.zip";
        std::vector<ReadBack> written;
        {
            ZipWriter writer(path);
            for (const ReadBack& entry : entries)
            {
                try
                {
                    tarvlib::filesystem::ToUtf8Path(entry.name);
                }
                catch (const std::filesystem::filesystem_error&)
                {
                    continue; // the writer takes UTF-8 names only
                }
                auto options = OptionsFor(written.size());
                auto out = writer.Entry(entry.name, options, false);
                out.Write(entry.content);
                if (entry.digest.size() == 32)
                {
                    out.SetHash(kSha256, entry.digest);
                }
                out.Finish();
                written.push_back({ tarvlib::filesystem::GenericString(entry.name), entry.content,
                                    entry.digest.size() == 32 ? entry.digest : std::string() });
            }
            writer.Close();
        }
        ZipReader again(path, std::string(kPassword));
        std::size_t index = 0;
        FUZZ_CHECK(again.Members([&](const std::filesystem::path&, const mz_zip_file& info) {
            FUZZ_CHECK(index < written.size());
            FUZZ_CHECK(std::string(info.filename, info.filename_size) == written[index].name);
            FUZZ_CHECK(GetHashExtraField(info, kSha256, 32) == written[index].digest);
            ZipEntry entry = again.OpenCurrentEntry(false);
            FUZZ_CHECK(ReadEntry(entry) == written[index].content);
            entry.Close();
            ++index;
        }) == written.size());
    }
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Decoders that would need more are refused before they allocate; keeps runs fast.
    mz::LzmaStream::SetDefaultMemoryLimit(std::uint64_t{16} << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    const auto bytes = FuzzSupport::asText(data, size);
    std::vector<ReadBack> entries;
    try
    {
        ZipReader reader = ZipReader::FromMemory(bytes, std::string(kPassword));
        entries = ReadEntries(reader);
        // The listing walks the same central directory as the loop above.
        std::size_t listed = 0;
        reader.Members([&](const std::filesystem::path&, const mz_zip_file&) { ++listed; });
        FUZZ_CHECK(listed >= entries.size());
    }
    catch (const std::system_error&)
    {
    }
    CheckRoundTrip(entries);
    return 0;
}
