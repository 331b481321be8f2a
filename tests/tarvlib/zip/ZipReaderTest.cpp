/*
 * Tests ZipReader on archives built by outside tools (7zz, Python's zipfile, bsdtar, zip) and by
 * ZipWriter, reading each from a file path and from bytes in memory. The fixture writes the same
 * four source files for every test and builds archives from them with shell commands. ReadAll
 * walks the entries with GotoFirstEntry and GotoNextEntry and opens each non-directory entry to
 * compare contents. Other tests patch archive bytes at known ZIP record offsets, checking that
 * damaged data, impossible counts or offsets and oversized LZMA dictionaries fail with the
 * expected codes. The last checks cover the hash extra field parser and the error category.
 */
#include "tarvlib/zip/ZipReader.h"
#include "tarvlib/zip/ZipWriter.h"
#include "tarvlib/zip/mz/Attributes.h"
#include "tarvlib/zip/mz/MzError.h"

#include "tests/support/ScopedLzmaMemoryLimit.h"
#include "tests/support/TempDir.h"
#include "tests/support/tools/ToolRunner.h"

#include <gmock/gmock.h>
#include <gsl/narrow>
#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace tarvlib::zip;
using TestSupport::ReadBinaryFile;
using TestSupport::RunToolOrThrow;
using TestSupport::ShellQuote;
using TestSupport::WriteBinaryFile;

namespace
{
    // The output is fixed for a given seed. About one chunk in four is 16 copies of one random
    // byte and the rest is a repeated phrase, so the data compresses without being trivial. The
    // result is cut to exactly size bytes.
    std::string MixedData(std::size_t size, unsigned seed)
    {
        std::mt19937 random(seed);
        std::string data;
        while (data.size() < size)
        {
            data += random() % 4 == 0 ? std::string(16, static_cast<char>(random())) : "reader data ";
        }
        data.resize(size);
        return data;
    }

    // The files every fixture archive holds, by stored name.
    const std::map<std::string, std::string>& SourceFiles()
    {
        // A short text, an empty file and two larger files in a subdirectory, one of exactly 65536
        // bytes. Built on first use and shared by every test.
        static const std::map<std::string, std::string> files = {
            {"a.txt", "hello zip\n"},
            {"empty.txt", ""},
            {"dir/big.bin", MixedData(300000, 1)},
            {"dir/exact.bin", MixedData(65536, 2)},
        };
        return files;
    }

    class ZipReaderTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            for (const auto& [name, content] : SourceFiles())
            {
                // Files go below src/, where every tool command runs, so stored names are
                // relative, like dir/big.bin.
                dir_.writeFile("src/" + name, content);
            }
        }

        // Runs a tool inside the source folder; it writes `archive` below the temp dir.
        std::string Make(const std::string& archive, const std::string& command)
        {
            RunToolOrThrow("cd " + dir_ / "src" + " && " + command);
            return dir_ / archive;
        }

        std::string MakeWith7zz(const std::string& archive, const std::string& options)
        {
            // Archives a.txt, empty.txt and dir recursively; options choose method, level or
            // encryption.
            return Make(archive, "7zz a -tzip " + options + " " + dir_ / archive + " a.txt empty.txt dir >/dev/null");
        }

        std::string MakeWithPython(const std::string& archive, const std::string& method,
                                   const std::string& beforeClose = "")
        {
            // beforeClose is one Python statement run inside the with block after all writes; an
            // empty one leaves a blank line there.
            const std::string script = "import zipfile,sys\n"
                                       "with zipfile.ZipFile(sys.argv[1],'w'," + method + ") as z:\n"
                                       "    for n in ['a.txt','empty.txt','dir/big.bin','dir/exact.bin']: z.writestr(n, open(n,'rb').read())\n"
                                       "    " + beforeClose + "\n";
            return Make(archive, "/usr/bin/python3 -c " + ShellQuote(script) + " " + dir_ / archive);
        }

        // Every file entry's content, by name; directories and links are skipped.
        static std::map<std::string, std::string> ReadAll(ZipReader& reader)
        {
            std::map<std::string, std::string> contents;
            // An archive without entries gives an empty map.
            if (!reader.GotoFirstEntry())
            {
                return contents;
            }
            do
            {
                const mz_zip_file info = reader.CurrentFileInfo();
                if (mz::mz_zip_attrib_is_dir(info.external_fa, info.version_madeby) == mz::MZ_OK)
                {
                    // In a do-while, continue jumps to the condition, so the reader still moves
                    // past the directory.
                    continue;
                }
                // false asks for decoded content; true, used further down, gives the stored bytes.
                ZipEntry entry = reader.OpenCurrentEntry(false);
                contents[info.filename] = ReadEntry(entry);
                entry.Close();
            } while (reader.GotoNextEntry());
            return contents;
        }

        TestSupport::TempDir dir_;
    };

    // Returns the system_error that call throws. A call that throws nothing gives code 0 and the
    // text "no exception", so the checks on code and text fail visibly. Other exception types pass
    // straight through.
    std::system_error CaughtZipError(const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const std::system_error& error)
        {
            return error;
        }
        return std::system_error(std::error_code(), "no exception");
    }
} // namespace

TEST_F(ZipReaderTest, ReadsArchivesOfIndependentWriters)
{
    struct Case
    {
        std::string name;
        std::string path;
        std::optional<std::string> password;
    };
    const Case cases[] = {
        {"7zz AES-256 LZMA", MakeWith7zz("a.zip", "-pSecret1 -mem=AES256 -mm=LZMA"), "Secret1"},
        {"7zz AES-128 deflate", MakeWith7zz("b.zip", "-pSecret2 -mem=AES128 -mm=Deflate"), "Secret2"},
        {"7zz stored", MakeWith7zz("c.zip", "-mx0"), std::nullopt},
        {"7zz deflate", MakeWith7zz("d.zip", "-mm=Deflate -mx9"), std::nullopt},
        {"python LZMA", MakeWithPython("e.zip", "zipfile.ZIP_LZMA"), std::nullopt},
        {"python deflate", MakeWithPython("f.zip", "zipfile.ZIP_DEFLATED"), std::nullopt},
        // Every size and offset moved into Zip64 extra fields, and the Zip64 end records.
        {"python Zip64", MakeWithPython("h.zip", "zipfile.ZIP_DEFLATED", "zipfile.ZIP64_LIMIT=0"), std::nullopt},
        {"bsdtar AES-256", Make("g.zip", "bsdtar --format=zip --options=zip:encryption=aes256 --passphrase Secret3 -cf " +
                                             dir_ / "g.zip" + " a.txt empty.txt dir"),
         "Secret3"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each archive is read once from its path and once from its bytes in memory, and must hold
        // exactly the source files.
        ZipReader fromFile(c.path, c.password);
        EXPECT_EQ(ReadAll(fromFile), SourceFiles());
        const std::string bytes = ReadBinaryFile(c.path);
        ZipReader fromMemory = ZipReader::FromMemory(bytes, c.password);
        EXPECT_EQ(ReadAll(fromMemory), SourceFiles());
    }
}

TEST_F(ZipReaderTest, FindsTheArchiveBetweenAPrefixAndTrailingBytes)
{
    const std::string archive = ReadBinaryFile(MakeWith7zz("a.zip", "-pPw -mem=AES256 -mm=LZMA"));
    // As in a signed file: a 12-byte header in front, signature records behind; short ones, and
    // more than the longest comment, which puts the end record beyond the first, near search.
    for (const std::size_t trailing : {std::size_t{3000}, std::size_t{200000}})
    {
        SCOPED_TRACE(trailing);
        // The layout is a 12-byte prefix, the archive, filler bytes, then a fake end-record
        // signature followed by text. The reader must pass over the false signature and still find
        // the real end record before the filler.
        const std::string wrapped = std::string("VSK3\0\0\0\0\0\0\0\0", 12) + archive +
                                    std::string(trailing, '\x50') + "PK\x05\x06 trailing bytes that look like an end record";
        WriteBinaryFile(dir_ / "wrapped", wrapped);
        ZipReader fromFile(dir_ / "wrapped", "Pw");
        EXPECT_EQ(ReadAll(fromFile), SourceFiles());
        ZipReader fromMemory = ZipReader::FromMemory(wrapped, "Pw");
        // A backslash in the lookup finds the entry stored as dir/big.bin.
        ZipEntry entry = fromMemory.Entry("dir\\big.bin", false);
        EXPECT_EQ(ReadEntry(entry), SourceFiles().at("dir/big.bin"));
        entry.Close();
    }
}

TEST_F(ZipReaderTest, MembersListsEveryEntryInOrder)
{
    // With zip -y the link itself is stored, not its target's content.
    RunToolOrThrow("cd " + dir_ / "src" + " && ln -s a.txt link");
    ZipReader reader(Make("z.zip", "zip -qy " + dir_ / "z.zip" + " a.txt link dir dir/big.bin"));
    std::vector<std::string> names;
    std::vector<std::string> kinds;
    // The callback sees every entry in stored order, the explicit dir/ included, and the return
    // value is their count.
    const uint64_t count = reader.Members([&](const std::filesystem::path& name, const mz_zip_file& info) {
        names.push_back(name.string());
        kinds.push_back(mz::mz_zip_attrib_is_symlink(info.external_fa, info.version_madeby) == mz::MZ_OK ? "link"
                        : mz::mz_zip_attrib_is_dir(info.external_fa, info.version_madeby) == mz::MZ_OK ? "dir"
                                                                                                         : "file");
    });
    EXPECT_EQ(count, 4U);
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "link", "dir/", "dir/big.bin"}));
    EXPECT_EQ(kinds, (std::vector<std::string>{"file", "link", "dir", "file"}));
    // An empty callback still gets the count.
    EXPECT_EQ(reader.Members({}), 4U);
    // A symbolic link's content is its target.
    ZipEntry link = reader.Entry("link", false);
    EXPECT_EQ(ReadEntry(link), "a.txt");
    link.Close();
}

TEST_F(ZipReaderTest, EmptyArchive)
{
    const std::string path = dir_ / "empty.zip";
    // Closing a zipfile without writing gives an archive with only an end record.
    RunToolOrThrow("/usr/bin/python3 -c \"import zipfile; zipfile.ZipFile('" + path + "','w').close()\"");
    ZipReader reader(path);
    EXPECT_FALSE(reader.GotoFirstEntry());
    int calls = 0;
    EXPECT_EQ(reader.Members([&](const std::filesystem::path&, const mz_zip_file&) { ++calls; }), 0U);
    EXPECT_EQ(calls, 0);
}

TEST_F(ZipReaderTest, OpenAndLookupFailures)
{
    const std::string path = MakeWith7zz("a.zip", "-pRight -mem=AES256 -mm=LZMA");
    ZipReader reader(path, "Right");
    struct Case
    {
        std::string name;
        std::function<void()> call;
        int code;
        std::string what;
    };
    // Lookup by name is case-sensitive, so A.txt fails like an absent name. An encrypted entry
    // opened without any password fails as a bad parameter, not as a wrong password.
    const Case cases[] = {
        {"wrong password", [&] { reader.Entry("a.txt", false, std::string("Wrong")); }, -108,
         "ZipReader::Entry: error opening current file: Password error (-108)"},
        {"no password", [&] { ZipReader(path).Entry("a.txt", false); }, -102,
         "ZipReader::Entry: error opening current file: Invalid parameter (-102)"},
        {"other letter case", [&] { reader.Entry("A.txt", false); }, -100,
         "ZipReader::Entry: error opening file in zip: End of list (-100)"},
        {"absent", [&] { reader.Entry("missing", false); }, -100,
         "ZipReader::Entry: error opening file in zip: End of list (-100)"},
        {"missing file", [&] { ZipReader(dir_ / "nothing.zip"); }, -111,
         "Failed to create zip file: Open() error (-111)"},
        {"not a zip", [&] { ZipReader::FromMemory("not a zip archive at all"); }, -103,
         "Failed to open zip stream from mem stream: Format error (-103)"},
    };
    for (const Case& c : cases)
    {
        const std::system_error error = CaughtZipError(c.call);
        EXPECT_EQ(error.code().value(), c.code) << c.name;
        EXPECT_STREQ(error.what(), c.what.c_str()) << c.name;
    }
    // Raw opens need no password and give the stored bytes, AES framing included.
    ZipEntry raw = reader.Entry("dir/big.bin", true);
    // The raw byte count equals the entry's compressed size.
    EXPECT_EQ(static_cast<int64_t>(ReadEntry(raw).size()), raw.Info().compressed_size);
    raw.Close();

    const char big[] = "x";
    // 2^31 is one more than the largest int32_t, so narrowing the view's length throws.
    EXPECT_THROW(ZipReader::FromMemory(std::string_view(big, std::size_t{1} << 31)), gsl::narrowing_error);
}

TEST_F(ZipReaderTest, CorruptEntriesFailAtTheEndOfTheRead)
{
    const std::string stored = ReadBinaryFile(MakeWith7zz("s.zip", "-mx0"));
    const std::string encrypted = ReadBinaryFile(MakeWith7zz("e.zip", "-pPw -mem=AES256 -mx0"));
    const std::string deflated = ReadBinaryFile(MakeWithPython("d.zip", "zipfile.ZIP_DEFLATED"));
    // Flips the lowest bit of the byte 1000 past the first match of marker. In the stored archive
    // the marker is the start of big.bin's data; in the encrypted one it is the name in the local
    // header. Either way the flip lands inside the entry's data.
    auto flipInside = [](std::string archive, const std::string& marker) {
        archive[archive.find(marker) + 1000] ^= 0x01;
        return archive;
    };
    // The central record of a.txt claims a smaller size than its data inflates to.
    std::string shrunk = deflated;
    const std::size_t central = shrunk.find("PK\x01\x02");
    // Byte 24 of a central directory record is the low byte of the uncompressed size. The first
    // record is a.txt, so its 10 bytes are now declared as 3.
    shrunk[central + 24] = 3;
    struct Case
    {
        std::string name;
        std::string archive;
        std::string entry;
        int code;
    };
    // The first 40 bytes of big.bin, which appear verbatim in the stored archive.
    const std::string plainMarker = SourceFiles().at("dir/big.bin").substr(0, 40);
    const Case cases[] = {
        {"stored data changed", flipInside(stored, plainMarker), "dir/big.bin", -105},
        {"encrypted data changed", flipInside(encrypted, "dir/big.bin"), "dir/big.bin", -105},
        {"inflates past the declared size", shrunk, "a.txt", -3},
    };
    // The entry stops at its declared size while it is read: not one byte past it reaches
    // the caller, whatever the read size.
    for (const uint32_t readSize : {1U, 2U, 4096U})
    {
        ZipReader reader = ZipReader::FromMemory(shrunk);
        ZipEntry entry = reader.Entry("a.txt", false);
        std::string delivered;
        std::string buffer(readSize, '\0');
        int32_t got = 0;
        // The loop ends on the first non-positive return, which must be the error, not a clean
        // end.
        while ((got = entry.Read(buffer.data(), readSize)) > 0)
        {
            delivered.append(buffer, 0, static_cast<std::size_t>(got));
        }
        entry.Close();
        EXPECT_EQ(got, -3) << readSize;
        EXPECT_EQ(delivered, SourceFiles().at("a.txt").substr(0, delivered.size())) << readSize;
        // At most the 3 declared bytes reach the caller, and they are a true prefix of a.txt.
        EXPECT_LE(delivered.size(), 3U) << readSize;
    }
    for (const Case& c : cases)
    {
        // Pw fits the encrypted archive; the other two are not encrypted.
        ZipReader reader = ZipReader::FromMemory(c.archive, "Pw");
        ZipEntry entry = reader.Entry(c.entry, false);
        // The open succeeded, so the damage only shows as an error thrown while the data is read.
        const std::system_error error = CaughtZipError([&] { ReadEntry(entry); });
        entry.Close();
        EXPECT_EQ(error.code().value(), c.code) << c.name;
        EXPECT_THAT(error.what(), ::testing::StartsWith("Error reading from zip file: ")) << c.name;
    }
}

TEST_F(ZipReaderTest, RecordsThatPromiseMoreThanTheArchiveHoldsAreRefused)
{
    std::string archive = ReadBinaryFile(MakeWithPython("d.zip", "zipfile.ZIP_DEFLATED"));
    const std::size_t end = archive.rfind("PK\x05\x06");
    std::string manyEntries = archive;
    // Offsets 8 and 10 of the end record hold the entry count on this disk and the total. Setting
    // their low bytes to 0xFF claims 255 entries where the archive has 4.
    manyEntries[end + 8] = manyEntries[end + 10] = '\xFF';
    std::string farOffset = archive;
    // Offsets 42 to 45 hold the local header offset, so writing its high byte gives at least
    // 0x70000000.
    farOffset[farOffset.find("PK\x01\x02") + 45] = 0x70; // local header offset beyond the file
    // The impossible count fails when the archive is opened; the far offset fails only when its
    // entry is opened.
    EXPECT_EQ(CaughtZipError([&] { ZipReader::FromMemory(manyEntries); }).code().value(), -103);
    ZipReader reader = ZipReader::FromMemory(farOffset);
    ASSERT_TRUE(reader.GotoFirstEntry());
    EXPECT_EQ(CaughtZipError([&] { reader.OpenCurrentEntry(false); }).code().value(), -103);
}

TEST_F(ZipReaderTest, LzmaDictionaryIsBoundedByTheEntrySize)
{
    // Every LZMA entry claims a 4 GiB dictionary. The decoder allocates its dictionary up
    // front, so the reader must not take that size from the archive when the entry is small:
    // under a 1 MiB limit the decoders of these entries (300 KB at most) fit only when their
    // dictionaries are bounded by the entry sizes.
    TestSupport::ScopedLzmaMemoryLimit limit(1 << 20);
    std::string archive = ReadBinaryFile(MakeWithPython("e.zip", "zipfile.ZIP_LZMA"));
    // Visits each local header signature; each search restarts 4 bytes past the previous match.
    for (std::size_t local = archive.find("PK\x03\x04"); local != std::string::npos;
         local = archive.find("PK\x03\x04", local + 4))
    {
        const auto u16 = [&](std::size_t at) {
            return static_cast<std::size_t>(static_cast<uint8_t>(archive[at])) |
                   static_cast<std::size_t>(static_cast<uint8_t>(archive[at + 1])) << 8;
        };
        // A local header is 30 fixed bytes, then the name and extra field, whose lengths sit at
        // offsets 26 and 28. ZIP LZMA data starts with a 2-byte version and a 2-byte properties
        // size, then the properties, so data + 5 is the 4-byte dictionary size.
        const std::size_t data = local + 30 + u16(local + 26) + u16(local + 28);
        archive.replace(data + 5, 4, "\xFF\xFF\xFF\xFF");
    }
    ZipReader reader = ZipReader::FromMemory(archive);
    EXPECT_EQ(ReadAll(reader), SourceFiles());
}

TEST_F(ZipReaderTest, LzmaEntriesThatNeedMoreMemoryThanTheLimitAreRefused)
{
    const std::string archive = ReadBinaryFile(MakeWithPython("l.zip", "zipfile.ZIP_LZMA"));
    // The limit only matters when entries are decoded: the 65536-byte entry reads, and the
    // 300000-byte one fails during ReadEntry.
    TestSupport::ScopedLzmaMemoryLimit limit(128 << 10);
    ZipReader reader = ZipReader::FromMemory(archive);
    ZipEntry small = reader.Entry("dir/exact.bin", false);
    EXPECT_EQ(ReadEntry(small), SourceFiles().at("dir/exact.bin"));
    small.Close();
    ZipEntry big = reader.Entry("dir/big.bin", false);
    const std::system_error error = CaughtZipError([&] { ReadEntry(big); });
    big.Close();
    EXPECT_EQ(error.code().value(), mz::MZ_MEMORY_LIMIT_ERROR);
    EXPECT_THAT(error.what(), ::testing::HasSubstr("Memory limit error"));
}

TEST_F(ZipReaderTest, AnAesFieldCountsOnlyOnEntriesFlaggedEncryptedWithMethod99)
{
    // A WinZip AE-2 extra field (actual method: stored) on plain entries: it must change
    // neither how they are decompressed nor whether their CRC is checked.
    const std::string script = R"(import zipfile,struct,sys
field=struct.pack('<HHHHBH',0x9901,7,2,0x4541,3,0)
with zipfile.ZipFile(sys.argv[1],'w') as z:
    for name,method in (('stored.txt',zipfile.ZIP_STORED),('deflated.txt',zipfile.ZIP_DEFLATED)):
        info=zipfile.ZipInfo(name)
        info.compress_type=method
        info.extra=field
        z.writestr(info,b'hello aes field\n'*8))";
    const std::string archive =
        ReadBinaryFile(Make("field.zip", "/usr/bin/python3 -c " + ShellQuote(script) + " " + dir_ / "field.zip"));
    std::string plain;
    for (int i = 0; i < 8; ++i)
    {
        plain += "hello aes field\n";
    }
    ZipReader reader = ZipReader::FromMemory(archive);
    const std::map<std::string, std::string> expected = {{"stored.txt", plain}, {"deflated.txt", plain}};
    EXPECT_EQ(ReadAll(reader), expected);

    std::string changed = archive;
    // Flips the first byte of stored.txt's data, which sits verbatim in the archive. The read must
    // then fail its CRC check, so the field did not turn checking off.
    changed[changed.find("hello aes field")] ^= 0x01;
    ZipReader changedReader = ZipReader::FromMemory(changed);
    ZipEntry entry = changedReader.Entry("stored.txt", false);
    EXPECT_EQ(CaughtZipError([&] { ReadEntry(entry); }).code().value(), mz::MZ_CRC_ERROR);
    entry.Close();
}

TEST(ZipReaderHashFieldTest, GetHashExtraField)
{
    const std::string digest(32, '\x5A');
    // A record is a 2-byte little-endian id, a 2-byte size, then the data.
    auto record = [](uint16_t id, const std::string& data) {
        return std::string{static_cast<char>(id & 0xFF), static_cast<char>(id >> 8), static_cast<char>(data.size()),
                           static_cast<char>(data.size() >> 8)} +
               data;
    };
    // Hash data is an algorithm byte, a zero, a digest length byte, a zero, then the digest.
    auto hashData = [](uint16_t algorithm, const std::string& value) {
        return std::string{static_cast<char>(algorithm), 0, static_cast<char>(value.size()), 0} + value;
    };
    const std::string longDigest(33, '\x11');
    struct Case
    {
        std::string name;
        std::string extra;
        std::string expected;
    };
    // GetHashExtraField(info, 23, 32) wants algorithm 23 and a 32-byte digest. Records with other
    // ids or algorithms, digests that are too long and cut-off records give nothing, and the first
    // record that fits wins. A shorter digest is still read as 32 bytes, taking the bytes after
    // it, or zeros at the end of the field.
    const Case cases[] = {
        {"after other records", record(0x0001, "12345678") + record(0x9901, "1234567") + record(0x1A51, hashData(23, digest)),
         digest},
        {"absent", record(0x0001, "12345678"), ""},
        {"another algorithm", record(0x1A51, hashData(20, std::string(20, 'x'))), ""},
        {"too long a digest", record(0x1A51, hashData(23, longDigest)), ""},
        {"too long, then a match", record(0x1A51, hashData(23, longDigest)) + record(0x1A51, hashData(23, digest)),
         digest},
        {"cut short", record(0x1A51, hashData(23, digest)).substr(0, 6), ""},
        {"shorter digest padded by what follows",
         record(0x1A51, hashData(23, std::string(30, 'd'))) + "ab",
         std::string(30, 'd') + "ab"},
        {"shorter digest at the end padded with zeros", record(0x1A51, hashData(23, std::string(31, 'd'))),
         std::string(31, 'd') + std::string(1, '\0')},
    };
    for (const Case& c : cases)
    {
        mz_zip_file info;
        info.extrafield = reinterpret_cast<const uint8_t*>(c.extra.data());
        info.extrafield_size = static_cast<uint16_t>(c.extra.size());
        EXPECT_EQ(GetHashExtraField(info, 23, 32), c.expected) << c.name;
    }
    // Unknown codes give "Unknown error" with the number; known ones give their text and the
    // number.
    EXPECT_EQ(ZipErrorCategory().message(-2), "Unknown error (-2)");
    EXPECT_EQ(ZipErrorCategory().message(7), "Unknown error (7)");
    EXPECT_EQ(ZipErrorCategory().message(-101), "End of stream (-101)");
    EXPECT_STREQ(ZipErrorCategory().name(), "ZipErrorCategory");
}

TEST_F(ZipReaderTest, LooksUpManyEntriesByName)
{
    const std::string path = dir_ / "many.zip";
    {
        // The block ends the writer before the reader opens the file.
        ZipWriter writer(path);
        for (int i = 0; i < 3000; ++i)
        {
            writer.Entry("f" + std::to_string(i), {}, false).Write("content " + std::to_string(i));
        }
        // A repeated name resolves to its first entry.
        writer.Entry("f7", {}, false).Write("second f7");
    }
    ZipReader reader(path);
    // Every seventh name from the end, so lookups do not follow stored order.
    for (int i = 2999; i >= 0; i -= 7)
    {
        ZipEntry entry = reader.Entry("f" + std::to_string(i), false);
        EXPECT_EQ(ReadEntry(entry), "content " + std::to_string(i));
        entry.Close();
    }
    ZipEntry first = reader.Entry("f7", false);
    EXPECT_EQ(ReadEntry(first), "content 7");
    first.Close();
    // Iteration goes on from the entry found.
    ASSERT_TRUE(reader.GotoNextEntry());
    EXPECT_STREQ(reader.CurrentFileInfo().filename, "f8");
    // A name past the last one fails with -100, as an absent name did earlier.
    EXPECT_EQ(CaughtZipError([&] { reader.Entry("f3000", false); }).code().value(), -100);
}
