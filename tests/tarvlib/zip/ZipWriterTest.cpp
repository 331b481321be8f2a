/*
 * Drives ZipWriter end to end. Each test builds entries from EntryRecipe values and writes them
 * through WriteArchive in pieces of a chosen size. It then checks the resulting bytes directly,
 * through 7-Zip and bsdtar, or by reading them back with ZipReader. MixedEntries supplies one
 * shared set covering stored, deflate and LZMA entries, with and without AES and a digest. Other
 * tests pin exact header layouts, flag and version values, raw copying of stored bytes, error
 * messages for misuse, and the entry-count limit.
 */
#include "tarvlib/zip/ZipReader.h"
#include "tarvlib/zip/ZipWriter.h"

#include "tests/support/TempDir.h"
#include "tests/support/tools/ToolRunner.h"

#include <gtest/gtest.h>

#include <random>

using namespace tarvlib::zip;
using TestSupport::ReadBinaryFile;
using TestSupport::RunTool;
using TestSupport::RunToolOrThrow;
using Options = ZipWriter::EntryOptions;

namespace
{
    // Builds `size` bytes deterministically from `seed`. About one step in four appends 16 copies
    // of one random byte and the rest append the 12-character phrase, so the data has runs and
    // repeats that compress. The final resize cuts the last append to the exact length.
    std::string MixedData(std::size_t size, unsigned seed)
    {
        std::mt19937 random(seed);
        std::string data;
        while (data.size() < size)
        {
            data += random() % 4 == 0 ? std::string(16, static_cast<char>(random())) : "writer data ";
        }
        data.resize(size);
        return data;
    }

    // Little-endian reads from the archive bytes. Each byte goes through uint8_t first, so values
    // above 0x7F do not sign-extend into the high bits.
    uint16_t U16(const std::string& bytes, std::size_t at)
    {
        return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
    }
    uint32_t U32(const std::string& bytes, std::size_t at)
    {
        return U16(bytes, at) | static_cast<uint32_t>(U16(bytes, at + 2)) << 16;
    }

    // Little-endian encoders used to spell out expected header fields; Le64 serves the 8-byte
    // sizes in the data descriptor.
    std::string Le16(uint16_t v) { return {static_cast<char>(v), static_cast<char>(v >> 8)}; }
    std::string Le32(uint32_t v) { return Le16(static_cast<uint16_t>(v)) + Le16(static_cast<uint16_t>(v >> 16)); }
    std::string Le64(uint64_t v) { return Le32(static_cast<uint32_t>(v)) + Le32(static_cast<uint32_t>(v >> 32)); }

    // Every encrypted entry uses this one fixed 16-byte salt, so writing the same recipes twice
    // gives identical archives.
    const std::string SALT = "0123456789ABCDEF";
    // A 32-byte placeholder digest, the length SetHash accepts for algorithm 23.
    const std::string DIGEST = std::string(32, '\xD1');

    // One entry to write: its name, content, writer options, and whether a digest is attached with
    // SetHash.
    struct EntryRecipe
    {
        std::string name;
        std::string content;
        Options options;
        bool withDigest = false;
    };

    // Methods 0, 8 and 14 are the ZIP numbers for stored, deflate and LZMA. Encryption adds the
    // shared password and SALT; otherwise both stay unset.
    Options Make(uint16_t method, int8_t level, bool encrypted)
    {
        Options options;
        options.compressionMethod = method;
        options.level = level;
        if (encrypted)
        {
            options.password = "Pkg-Pw";
            options.salt = SALT;
        }
        return options;
    }

    // Writes the entries, feeding each content in pieces of `piece` bytes.
    std::string WriteArchive(const std::string& path, const std::vector<EntryRecipe>& entries, std::size_t piece)
    {
        ZipWriter writer(path);
        for (const EntryRecipe& recipe : entries)
        {
            // The false argument has the writer compress and encrypt the content itself.
            // RawEntriesCopyStoredBytes passes true to hand over bytes that are already stored.
            ZipWriter::EntryWriter entry = writer.Entry(recipe.name, recipe.options, false);
            // substr clips the last piece, so "abc" with piece 2 goes in as "ab" and then "c".
            // piece must be non-zero, or the loop never advances.
            for (std::size_t at = 0; at < recipe.content.size(); at += piece)
            {
                entry.Write(std::string_view(recipe.content).substr(at, piece));
            }
            if (recipe.withDigest)
            {
                // The digest is set after all data and before Finish; after Finish the entry
                // rejects SetHash.
                entry.SetHash(23, DIGEST);
            }
            entry.Finish();
        }
        // The file is read back only after Close, which the empty-archive test shows is what
        // writes the end record.
        writer.Close();
        return ReadBinaryFile(path);
    }

    const std::vector<EntryRecipe>& MixedEntries()
    {
        // Built once and shared by several tests. It covers every method with and without AES, two
        // empty entries, and digests on only some entries, with sizes that span many write pieces.
        static const std::vector<EntryRecipe> entries = {
            {"stored.txt", "plain stored text", Make(0, 0, false), true},
            {"dir/lzma9-aes.bin", MixedData(200000, 1), Make(14, 9, true), true},
            {"dir/lzma6.bin", MixedData(70000, 2), Make(14, 6, false), false},
            {"deflate9-aes.bin", MixedData(150000, 3), Make(8, 9, true), true},
            {"deflate1.bin", MixedData(90000, 4), Make(8, 1, false), false},
            {"empty-aes.bin", "", Make(14, 9, true), true},
            {"empty.txt", "", Make(0, 0, false), false},
        };
        return entries;
    }

    // Runs `call` and returns the message of an E it throws, or "no exception". An exception of
    // any other type is not caught and fails the test.
    template <typename E> std::string ErrorText(const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const E& error)
        {
            return error.what();
        }
        return "no exception";
    }
} // namespace

TEST(ZipWriterTest, EmptyArchiveIsTheBareEndRecord)
{
    TestSupport::TempDir dir;
    // An archive with no entries is only the 22-byte end record: its signature followed by zero
    // disk numbers, counts, directory size, offset and comment length.
    EXPECT_EQ(WriteArchive(dir / "e.zip", {}, 1), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST(ZipWriterTest, OneStoredEntryLayout)
{
    TestSupport::TempDir dir;
    // Local header: version 20 and flag bit 3 (CRC and sizes follow in a data descriptor), so CRC
    // and both sizes are zero here. The 4-byte extra field is ID 1 with no data.
    const std::string local = "PK\x03\x04" + Le16(20) + Le16(0x0008) + Le16(0) + Le32(0) + Le32(0) + Le32(0) +
                              Le32(0) + Le16(5) + Le16(4) + "a.txt" + Le16(1) + Le16(0);
    // The descriptor carries the CRC-32 of "abc" and 8-byte sizes of 3.
    const std::string descriptor = "PK\x07\x08" + Le32(0x352441C2) + Le64(3) + Le64(3);
    const std::string central = "PK\x01\x02" + Le16(0) + Le16(20) + Le16(0x0008) + Le16(0) + Le32(0) +
                                Le32(0x352441C2) + Le32(3) + Le32(3) + Le16(5) + Le16(0) + Le16(0) + Le16(0) +
                                Le16(0) + Le32(0x01800000) + Le32(0) + "a.txt";
    // Offsets worked out: the local header is 30 + 5 name + 4 extra = 39 bytes, plus 3 data bytes
    // = 42, plus the 24-byte descriptor = 66, where the central directory starts. The directory is
    // 46 + 5 = 51 bytes long, and 66 + 51 + 22 = 139.
    const std::string end = "PK\x05\x06" + Le16(0) + Le16(0) + Le16(1) + Le16(1) + Le32(51) + Le32(66) + Le16(0);
    const std::string expected = local + "abc" + descriptor + central + end;
    ASSERT_EQ(expected.size(), 139U);
    EXPECT_EQ(WriteArchive(dir / "a.zip", {{"a.txt", "abc", Make(0, 0, false)}}, 2), expected);
}

TEST(ZipWriterTest, SameInputGivesSameBytesWhateverTheWriteSizes)
{
    TestSupport::TempDir dir;
    // The 65536-byte split is the reference. The other splits range from 1000 bytes to one piece
    // larger than any entry, and all must give the same bytes.
    const std::string first = WriteArchive(dir / "1.zip", MixedEntries(), 65536);
    for (std::size_t piece : {1000UL, 4097UL, 1000000UL})
    {
        EXPECT_EQ(WriteArchive(dir / "2.zip", MixedEntries(), piece), first) << piece;
    }
}

TEST(ZipWriterTest, IndependentToolsAndOurReaderAcceptTheArchive)
{
    TestSupport::TempDir dir;
    const std::string path = dir / "mixed.zip";
    WriteArchive(path, MixedEntries(), 5000);
    // 7-Zip checks every CRC and AES authentication code.
    const std::string tested = RunToolOrThrow("7zz t -pPkg-Pw " + path);
    EXPECT_NE(tested.find("Everything is Ok"), std::string::npos) << tested;
    // libarchive cannot decode LZMA inside WinZip AES (not even 7-Zip's own such archives), so
    // bsdtar checks every other entry.
    auto aesLzma = [](const EntryRecipe& recipe) { return recipe.options.password && recipe.options.compressionMethod == 14; };
    std::string excluded;
    for (const EntryRecipe& recipe : MixedEntries())
    {
        // Each excluded name becomes " --exclude name" in the bsdtar command.
        excluded += aesLzma(recipe) ? " --exclude " + recipe.name : "";
    }
    RunToolOrThrow("mkdir " + dir / "out" + " && cd " + dir / "out" + " && bsdtar --passphrase Pkg-Pw" + excluded +
                   " -xf " + path);

    ZipReader reader(path, std::string("Pkg-Pw"));
    for (const EntryRecipe& recipe : MixedEntries())
    {
        if (!aesLzma(recipe))
        {
            EXPECT_EQ(ReadBinaryFile(dir / ("out/" + recipe.name)), recipe.content) << recipe.name;
        }
        // Given the password, our reader must return every entry, including those bsdtar skipped.
        ZipEntry entry = reader.Entry(recipe.name, false);
        EXPECT_EQ(ReadEntry(entry), recipe.content) << recipe.name;
        // Hash field 23 with 32 bytes must be present only on entries written with a digest, and
        // read back as empty elsewhere.
        EXPECT_EQ(GetHashExtraField(entry.Info(), 23, 32), recipe.withDigest ? DIGEST : "") << recipe.name;
        entry.Close();
    }
}

TEST(ZipWriterTest, EncryptedLzmaHeaders)
{
    TestSupport::TempDir dir;
    const std::string content = MixedData(10000, 9);
    const std::string bytes = WriteArchive(dir / "x.zip", {{"x.bin", content, Make(14, 9, true), true}}, 100);
    // Local header.
    EXPECT_EQ(U16(bytes, 4), 63);
    EXPECT_EQ(U16(bytes, 6), 0x000B);
    EXPECT_EQ(U16(bytes, 8), 99);
    // The 15 extra bytes after the 5-byte name are the empty ID 1 field (4 bytes) and the 11-byte
    // AES field: ID 0x9901, size 7, vendor version 1, "AE", strength 3 and method 14. Entry data
    // therefore starts at 30 + 5 + 15 = 50.
    EXPECT_EQ(U16(bytes, 28), 15);
    EXPECT_EQ(bytes.substr(30 + 5, 4), std::string("\x01\0\0\0", 4));
    EXPECT_EQ(bytes.substr(39, 11), std::string("\x01\x99\x07\x00\x01\x00" "AE\x03\x0E\x00", 11));
    // Central record.
    const std::size_t central = bytes.find("PK\x01\x02");
    EXPECT_EQ(U16(bytes, central + 6), 63);
    EXPECT_EQ(U16(bytes, central + 8), 0x000B);
    EXPECT_EQ(U16(bytes, central + 10), 99);
    EXPECT_EQ(U16(bytes, central + 30), 51);
    const std::size_t descriptor = bytes.find("PK\x07\x08");
    const uint32_t compressed = U32(bytes, central + 20);
    EXPECT_EQ(U32(bytes, descriptor + 8), compressed);
    // The stored size includes the AES framing, so the descriptor begins right after it at 50 +
    // compressed.
    EXPECT_EQ(descriptor, 50 + compressed); // salt 16 + verifier 2 + data + code 10
    EXPECT_EQ(bytes.substr(50, 16), SALT);

    ZipReader reader(dir / "x.zip", std::string("Pkg-Pw"));
    // A raw read (true) returns the bytes as stored, AES framing included, so its length equals
    // the compressed size.
    ZipEntry raw = reader.Entry("x.bin", true);
    const std::string lzmaData = ReadEntry(raw);
    raw.Close();
    EXPECT_EQ(lzmaData.size(), compressed);
}

TEST(ZipWriterTest, FlagsAndVersions)
{
    TestSupport::TempDir dir;
    struct Case
    {
        uint16_t method;
        int8_t level;
        bool encrypted;
        uint16_t flag;
        uint16_t version;
    };
    // Deflate levels map to flag bits 1 and 2: 9 and 8 set bit 1, 2 sets bit 2, 1 sets both, and 6
    // sets neither. Every case also has bit 3, the data descriptor. Encryption adds bit 0 and
    // version 51, while LZMA sets bit 1 (end-of-stream marker) and needs version 63.
    const Case cases[] = {
        {8, 9, false, 0x000A, 20}, {8, 8, false, 0x000A, 20}, {8, 2, false, 0x000C, 20}, {8, 1, false, 0x000E, 20},
        {8, 6, false, 0x0008, 20}, {8, 6, true, 0x0009, 51},  {0, 0, true, 0x0009, 51},  {14, 6, false, 0x000A, 63},
    };
    for (const Case& c : cases)
    {
        // The same path is rewritten for every case.
        const std::string bytes = WriteArchive(dir / "f.zip", {{"f", "content", Make(c.method, c.level, c.encrypted)}}, 7);
        EXPECT_EQ(U16(bytes, 6), c.flag) << c.method << "/" << int{c.level};
        EXPECT_EQ(U16(bytes, 4), c.version) << c.method << "/" << int{c.level};
    }
}

TEST(ZipWriterTest, RawEntriesCopyStoredBytes)
{
    TestSupport::TempDir dir;
    WriteArchive(dir / "src.zip", MixedEntries(), 65536);
    ZipReader source(dir / "src.zip", std::string("Pkg-Pw"));
    {
        ZipWriter writer(dir / "copy.zip");
        source.Members({});
        ASSERT_TRUE(source.GotoFirstEntry());
        do
        {
            const mz_zip_file info = source.CurrentFileInfo();
            ZipEntry in = source.OpenCurrentEntry(true);
            // The options copy the source's method and encryption bit. Because the bytes pass
            // through raw, the CRC and uncompressed size are taken from the source header instead
            // of being computed.
            Options options = Make(info.compression_method, 9, (info.flag & 1) != 0);
            options.crc32 = info.crc;
            options.uncompressedSize = static_cast<uint64_t>(info.uncompressed_size);
            ZipWriter::EntryWriter out = writer.Entry(info.filename, options, true);
            out.Write(ReadEntry(in));
            in.Close();
        } while (source.GotoNextEntry());
    }
    const std::string tested = RunToolOrThrow("7zz t -pPkg-Pw " + dir / "copy.zip");
    EXPECT_NE(tested.find("Everything is Ok"), std::string::npos);
}

TEST(ZipWriterTest, MisuseAndBadArguments)
{
    TestSupport::TempDir dir;
    ZipWriter writer(dir / "m.zip");
    // A failed Entry call adds nothing: the archive checked at the end holds only the one entry
    // created afterwards.
    Options noSalt = Make(14, 9, true);
    noSalt.salt.reset();
    EXPECT_EQ(ErrorText<std::invalid_argument>([&] { writer.Entry("n", noSalt, false); }),
              "AES encryption requires a salt value");
    Options shortSalt = Make(14, 9, true);
    // A 15-byte salt gets past the writer but is rejected by the AES stream with code -102.
    shortSalt.salt = SALT.substr(0, 15);
    EXPECT_EQ(ErrorText<std::system_error>([&] { writer.Entry("s", shortSalt, false); }),
              "Failed to open AES stream: Invalid parameter (-102)");
    EXPECT_EQ(ErrorText<std::logic_error>([&] { writer.Entry("m", Make(12, 0, false), false); }),
              "Internal error: unsupported compression method 12");

    // The backslash is stored as a slash, as the member list at the end confirms.
    ZipWriter::EntryWriter entry = writer.Entry("a\\b.txt", Make(0, 0, false), false);
    // Bad SetHash calls throw without recording anything, so the valid call that follows still
    // counts as the first.
    EXPECT_EQ(ErrorText<std::invalid_argument>([&] { entry.SetHash(20, DIGEST); }), "Unsupported hash algorithm: 20");
    EXPECT_EQ(ErrorText<std::invalid_argument>([&] { entry.SetHash(23, DIGEST.substr(1)); }),
              "SHA-256 digest must be 32 bytes long: got 31");
    entry.SetHash(23, DIGEST);
    EXPECT_EQ(ErrorText<std::logic_error>([&] { entry.SetHash(23, DIGEST); }),
              "Internal error: SetHash() called twice on the same entry");
    // After Finish, every further call on the entry throws logic_error.
    entry.Finish();
    EXPECT_EQ(ErrorText<std::logic_error>([&] { entry.Write("x"); }), "Internal error: Write() called on a closed entry");
    EXPECT_EQ(ErrorText<std::logic_error>([&] { entry.SetHash(23, DIGEST); }),
              "Internal error: SetHash() called on an already-finished entry");
    EXPECT_EQ(ErrorText<std::logic_error>([&] { entry.Finish(); }),
              "Internal error: Finish() called on an already-finished entry");
    writer.Close();

    std::vector<std::string> names;
    ZipReader(dir / "m.zip").Members([&](const std::filesystem::path& name, const mz_zip_file&) {
        names.push_back(name.string());
    });
    EXPECT_EQ(names, std::vector<std::string>{"a/b.txt"});
}

TEST(ZipWriterTest, AtMost65535Entries)
{
    TestSupport::TempDir dir;
    ZipWriter writer(dir / "many.zip");
    // 65535 entries are accepted. The 65536th throws only when it is finished, not when Entry
    // opens it.
    for (int i = 0; i < 65535; ++i)
    {
        writer.Entry(std::to_string(i), Make(0, 0, false), false).Finish();
    }
    ZipWriter::EntryWriter last = writer.Entry("65535", Make(0, 0, false), false);
    EXPECT_EQ(ErrorText<std::runtime_error>([&] { last.Finish(); }),
              "Internal error: more than 2^16 zip entries unsupported");
}
