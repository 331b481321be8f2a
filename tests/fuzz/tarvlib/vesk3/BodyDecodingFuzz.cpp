// Encoding-1 bodies of signed repository files: WinZip AES-256 over ZIP-form LZMA under the
// body password. A bad body is refused with std::system_error (zip category) and nothing else;
// any bytes, stored by the zip writer as an AES + LZMA entry under that password, decode back
// to themselves.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/tarvlib/SmallQuarantine.h"
#include "tests/fuzz/tarvlib/FuzzScratch.h"

#include "tarvlib/vesk3/mzutil/BodyDecoding.h"
#include "tarvlib/vesk3/mzutil/SignedFileBodyPassword.h"
#include "tarvlib/zip/ZipReader.h"
#include "tarvlib/zip/ZipWriter.h"
#include "tarvlib/zip/mz/LzmaStream.h"

#include <system_error>

namespace
{
    // The stored bytes of one AES + LZMA zip entry holding `plain`: exactly an encoding-1 body.
    std::string EncodeBody(std::string_view plain)
    {
        using namespace tarvlib::zip;
        const auto path = FuzzSupport::privateFolder() / "body.zip";
        {
            ZipWriter writer(path);
            ZipWriter::EntryOptions options;
            options.compressionMethod = mz::MZ_COMPRESS_METHOD_LZMA;
            options.level = 9;
            options.password = tarvlib::vesk3::SignedFileBodyPassword();
            options.salt = std::string(16, '\x5a');
            auto entry = writer.Entry("body.xml", options, false);
            entry.Write(plain);
            entry.Finish();
            writer.Close();
        }
        ZipReader reader(path);
        ZipEntry raw = reader.Entry("body.xml", true);
        std::string stored = ReadEntry(raw);
        raw.Close();
        return stored;
    }
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tarvlib::zip::mz::LzmaStream::SetDefaultMemoryLimit(std::uint64_t{16} << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size > (std::size_t{256} << 10))
    {
        return 0; // repository files are at most 256 KiB
    }
    const auto bytes = FuzzSupport::asText(data, size);
    try
    {
        tarvlib::vesk3::mzutil::DecodeBody(bytes);
    }
    catch (const std::system_error& error)
    {
        FUZZ_CHECK(error.code().category() == tarvlib::zip::ZipErrorCategory());
    }
    FUZZ_CHECK(tarvlib::vesk3::mzutil::DecodeBody(EncodeBody(bytes)) == bytes);
    return 0;
}
