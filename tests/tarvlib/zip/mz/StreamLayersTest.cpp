/*
 * Tests the mz stream layers alone and stacked: a MemStream at the bottom, WinZipAesStream or a
 * pass-through RawStream in the middle, and a DeflateStream or LzmaStream on top. WriteStack and
 * ReadStack build these stacks, pointing each layer's SetBase at the one below, and data enters or
 * leaves through the top layer. Output is compared with independent encoders and decoders run
 * through python3, and with zlib called directly. Further tests cover authentication failures,
 * truncation, small reads, extra-field search and error texts.
 */
#include "tarvlib/zip/mz/DeflateStream.h"
#include "tarvlib/zip/mz/LzmaStream.h"
#include "tarvlib/zip/mz/MemStream.h"
#include "tarvlib/zip/mz/RawStream.h"
#include "tarvlib/zip/mz/StreamIo.h"
#include "tarvlib/zip/mz/WinZipAesStream.h"

#include "tests/support/TempDir.h"
#include "tests/support/tools/ToolRunner.h"

#include <gtest/gtest.h>

#include <random>
#include <zlib.h>

using namespace tarvlib::zip::mz;
using TestSupport::ReadBinaryFile;
using TestSupport::RunToolOrThrow;
using TestSupport::ShellQuote;
using TestSupport::WriteBinaryFile;

namespace
{
    // Deterministic sample text from a seed. About one step in three appends one random byte and
    // the rest append the 13-character phrase, then the text is cut to exactly `size`.
    std::string SampleData(std::size_t size, unsigned seed = 3)
    {
        std::mt19937 random(seed);
        std::string data;
        while (data.size() < size)
        {
            data += random() % 3 == 0 ? std::string(1, static_cast<char>(random())) : "stream layer ";
        }
        data.resize(size);
        return data;
    }

    // All 16 bytes go to the AES layer whatever the strength. The reference output for strengths 1
    // and 2 uses only the first 8 or 12, and the two must still match.
    const std::string SALT16 = "0123456789abcdef";

    // Encrypts (with a password) and compresses `plain` through the layers, written in pieces.
    std::string WriteStack(const std::string& plain, std::unique_ptr<IStream> compressor, const char* password,
                           int16_t strength = 3, std::size_t piece = 1000)
    {
        MemStream mem;
        // The memory stream is opened for creating and writing with no path; Written() later
        // yields everything the layers above put into it.
        mem.Open(nullptr, MZ_OPEN_MODE_CREATE | MZ_OPEN_MODE_WRITE);
        WinZipAesStream aes;
        RawStream passThrough;
        // Without a password the middle layer is a RawStream. The compressor's output then reaches
        // memory unchanged, and the stack keeps the same shape.
        IStream* crypt = &passThrough;
        if (password != nullptr)
        {
            aes.SetPassword(password);
            aes.SetStrength(strength);
            aes.SetSalt(SALT16.data(), static_cast<int32_t>(SALT16.size()));
            crypt = &aes;
        }
        // Layers are wired bottom-up: the crypt layer is based on memory and opened before the
        // compressor is based on it.
        crypt->SetBase(&mem);
        EXPECT_EQ(crypt->Open(nullptr, MZ_OPEN_MODE_WRITE), MZ_OK);
        compressor->SetBase(crypt);
        EXPECT_EQ(compressor->Open(nullptr, MZ_OPEN_MODE_WRITE), MZ_OK);
        for (std::size_t at = 0; at < plain.size(); at += piece)
        {
            const std::string part = plain.substr(at, piece);
            // Each write must report that the whole piece was taken.
            EXPECT_EQ(compressor->Write(part.data(), static_cast<int32_t>(part.size())),
                      static_cast<int32_t>(part.size()));
        }
        // The compressor closes first so its final bytes reach the crypt layer before that layer
        // is closed and finishes its output.
        EXPECT_EQ(compressor->Close(), MZ_OK);
        EXPECT_EQ(crypt->Close(), MZ_OK);
        return std::string(mem.Written().begin(), mem.Written().end());
    }

    // Status of each read phase plus the recovered text. A phase that fails holds the error, and
    // the phases after it keep MZ_OK because they never run.
    struct ReadResult
    {
        int32_t openCode = MZ_OK;
        int32_t readCode = MZ_OK;
        int32_t closeCode = MZ_OK;
        std::string content;
    };

    // The documented read stack: memory, WinZip AES, decompressor.
    ReadResult ReadStack(const std::string& stored, std::unique_ptr<IStream> decompressor, const char* password)
    {
        ReadResult result;
        MemStream mem;
        mem.SetBuffer(stored.data(), static_cast<int32_t>(stored.size()));
        mem.Open(nullptr, MZ_OPEN_MODE_READ);
        WinZipAesStream aes;
        aes.SetPassword(password);
        aes.SetBase(&mem);
        // A wrong password or too short an input fails here, before any data is read, and the
        // result comes back with only openCode set.
        if ((result.openCode = aes.Open(nullptr, MZ_OPEN_MODE_READ)) != MZ_OK)
        {
            return result;
        }
        // Limits the AES layer to the stored bytes. After opening, the layer reports its header
        // size (salt and verifier) and footer size (authentication code).
        aes.SetProp(MZ_STREAM_PROP_TOTAL_IN_MAX, static_cast<int64_t>(stored.size()));
        int64_t header = 0;
        int64_t footer = 0;
        aes.GetProp(MZ_STREAM_PROP_HEADER_SIZE, header);
        aes.GetProp(MZ_STREAM_PROP_FOOTER_SIZE, footer);
        decompressor->SetBase(&aes);
        // The decompressor may take only the ciphertext. With a 16-byte salt, 5000 stored bytes
        // minus an 18-byte header and a 10-byte footer leave 4972, so the authentication code is
        // never read as compressed data.
        decompressor->SetProp(MZ_STREAM_PROP_TOTAL_IN_MAX, static_cast<int64_t>(stored.size()) - header - footer);
        if ((result.openCode = decompressor->Open(nullptr, MZ_OPEN_MODE_READ)) != MZ_OK)
        {
            return result;
        }
        char buffer[7000];
        int32_t got = 0;
        // Reads continue until Read returns 0 at a clean end or a negative error code, which is
        // kept as readCode.
        while ((got = decompressor->Read(buffer, sizeof buffer)) > 0)
        {
            result.content.append(buffer, static_cast<std::size_t>(got));
        }
        result.readCode = got;
        // The decompressor's close code is ignored. The AES close code is kept because a bad
        // authentication code shows up there as MZ_CRC_ERROR.
        decompressor->Close();
        result.closeCode = aes.Close();
        return result;
    }

    // Runs a python3 one-liner with fixed input and output paths in `dir`, so each call overwrites
    // the files of the previous one.
    std::string Python(const TestSupport::TempDir& dir, const std::string& script, const std::string& input)
    {
        WriteBinaryFile(dir / "in", input);
        RunToolOrThrow("/usr/bin/python3 -c " + ShellQuote(script) + " " + dir / "in" + " " + dir / "out");
        return ReadBinaryFile(dir / "out");
    }
} // namespace

TEST(StreamLayersTest, AesFramingMatchesAnIndependentWinZipAesEncryption)
{
    TestSupport::TempDir dir;
    // WinZip AES written with python3-cryptography: PBKDF2-HMAC-SHA1 keys, AES-CTR with a
    // little-endian counter starting at 1, HMAC-SHA1 over the ciphertext truncated to 10 bytes.
    const std::string script = R"(import sys,hmac,hashlib
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
for name in sys.argv[1:]:
    strength=int(name[-1]); salt=b'0123456789abcdef'[:4*(strength+1)]; klen=8*(strength+1)
    d=hashlib.pbkdf2_hmac('sha1',b'secret pw',salt,1000,2*klen+2)
    enc=Cipher(algorithms.AES(d[:klen]),modes.ECB()).encryptor()
    p=open(name,'rb').read()
    ks=enc.update(b''.join((i+1).to_bytes(16,'little') for i in range((len(p)+15)//16)))[:len(p)]
    out=(int.from_bytes(p,'little')^int.from_bytes(ks,'little')).to_bytes(len(p),'little')
    mac=hmac.new(d[klen:2*klen],out,hashlib.sha1).digest()[:10]
    open(name+'.out','wb').write(salt+d[2*klen:]+out+mac))";
    std::vector<std::pair<std::string, std::string>> cases; // file name, plain
    std::string names;
    for (int strength : {1, 2, 3})
    {
        // Sizes 0, 15 and 16 sit at and around one 16-byte AES block; 70001 spans many blocks and
        // write pieces.
        for (std::size_t size : {0UL, 15UL, 16UL, 70001UL})
        {
            // The name ends in the strength digit, which both the script and the loop below read
            // back.
            const std::string name = dir / (std::to_string(size) + "-" + std::to_string(strength));
            cases.emplace_back(name, SampleData(size));
            WriteBinaryFile(name, cases.back().second);
            names += " " + name;
        }
    }
    // One script run encrypts every file and writes name + ".out" beside it.
    RunToolOrThrow("/usr/bin/python3 -c " + ShellQuote(script) + names);
    for (const auto& [name, plain] : cases)
    {
        const auto strength = static_cast<int16_t>(name.back() - '0');
        // RawStream stands in for a compressor, so the plain bytes are encrypted as they are.
        // Pieces of 4097 bytes are not a multiple of 16, so the keystream position must carry
        // across writes.
        EXPECT_EQ(WriteStack(plain, std::make_unique<RawStream>(), "secret pw", strength, 4097),
                  ReadBinaryFile(name + ".out"))
            << name;
    }
}

TEST(StreamLayersTest, AesLzmaAndAesDeflateRoundTrip)
{
    for (std::size_t size : {0UL, 1UL, 65536UL, 300000UL})
    {
        // Seeding with the size gives each size its own data.
        const std::string plain = SampleData(size, static_cast<unsigned>(size));
        const std::string lzma = WriteStack(plain, std::make_unique<LzmaStream>(), "pw");
        ReadResult back = ReadStack(lzma, std::make_unique<LzmaStream>(), "pw");
        // A readCode of 0 means the last Read reported a clean end, not an error.
        EXPECT_EQ(back.readCode, 0);
        EXPECT_EQ(back.closeCode, MZ_OK);
        EXPECT_EQ(back.content, plain);

        const std::string deflated = WriteStack(plain, std::make_unique<DeflateStream>(), "pw");
        back = ReadStack(deflated, std::make_unique<DeflateStream>(), "pw");
        EXPECT_EQ(back.readCode, 0);
        EXPECT_EQ(back.closeCode, MZ_OK);
        EXPECT_EQ(back.content, plain);
    }
}

TEST(StreamLayersTest, AesRefusesWrongPasswordsAndTampering)
{
    const std::string plain = SampleData(5000);
    const std::string stored = WriteStack(plain, std::make_unique<LzmaStream>(), "right");
    // The wrong password is detected at Open, before any data is decrypted.
    EXPECT_EQ(ReadStack(stored, std::make_unique<LzmaStream>(), "wrong").openCode, MZ_PASSWORD_ERROR);
    // Ten bytes are fewer than the 18-byte header, so Open cannot read it.
    EXPECT_EQ(ReadStack(stored.substr(0, 10), std::make_unique<LzmaStream>(), "right").openCode, MZ_READ_ERROR);

    std::string badCode = stored;
    // The last byte lies in the authentication code. The data decrypts normally, and the mismatch
    // shows only at Close.
    badCode.back() ^= 1;
    EXPECT_EQ(ReadStack(badCode, std::make_unique<LzmaStream>(), "right").closeCode, MZ_CRC_ERROR);

    // Changing the data breaks the code, whatever the decompressor makes of it.
    std::string badData = stored;
    // A bit flipped mid-ciphertext may make LZMA fail first or may decode anyway, so either a read
    // error or the authentication failure is accepted.
    badData[stored.size() / 2] ^= 0x40;
    const ReadResult tampered = ReadStack(badData, std::make_unique<LzmaStream>(), "right");
    EXPECT_TRUE(tampered.readCode < 0 || tampered.closeCode == MZ_CRC_ERROR);

    // Parameters: no password, too long a password, a short salt for a fixed-salt write.
    MemStream mem;
    mem.Open(nullptr, MZ_OPEN_MODE_CREATE | MZ_OPEN_MODE_WRITE);
    WinZipAesStream aes;
    aes.SetBase(&mem);
    // One aes object is reused across these Open calls. Its first argument supplies the password
    // here, and a 129-character one is rejected.
    EXPECT_EQ(aes.Open(nullptr, MZ_OPEN_MODE_WRITE), MZ_PARAM_ERROR);
    EXPECT_EQ(aes.Open(std::string(129, 'p').c_str(), MZ_OPEN_MODE_WRITE), MZ_PARAM_ERROR);
    // A 5-byte salt is rejected for writing. Clearing it with a null pointer and zero length lets
    // Open choose a random salt.
    aes.SetSalt("short", 5);
    EXPECT_EQ(aes.Open("pw", MZ_OPEN_MODE_WRITE), MZ_PARAM_ERROR);
    aes.SetSalt(nullptr, 0);
    EXPECT_EQ(aes.Open("pw", MZ_OPEN_MODE_WRITE), MZ_OK); // a random salt
    WinZipAesStream unopened;
    // An AES stream with no base stream cannot be opened.
    EXPECT_EQ(unopened.Open("pw", MZ_OPEN_MODE_READ), MZ_OPEN_ERROR);
}

TEST(StreamLayersTest, LzmaInteroperatesWithPythonLzma)
{
    TestSupport::TempDir dir;
    const std::string plain = SampleData(200000);
    // Our ZIP-form LZMA: 2 version bytes, u16 5, properties, raw LZMA1 with end marker.
    const std::string ours = WriteStack(plain, std::make_unique<LzmaStream>(), nullptr);
    // Four header bytes plus five property bytes precede the LZMA data, which is why the script
    // splits at 4 and 9.
    ASSERT_GE(ours.size(), 9U);
    EXPECT_EQ(ours.substr(0, 4), std::string("\x05\x04\x05\x00", 4));
    const std::string decodeScript = R"(import sys,lzma
d=open(sys.argv[1],'rb').read()
f=lzma._decode_filter_properties(lzma.FILTER_LZMA1,d[4:9])
open(sys.argv[2],'wb').write(lzma.LZMADecompressor(lzma.FORMAT_RAW,filters=[f]).decompress(d[9:])))";
    EXPECT_EQ(Python(dir, decodeScript, ours), plain);

    // Python's zip form (as zipfile writes it), read by ours, with and without a known size.
    const std::string encodeScript = R"(import sys,lzma
c=lzma.LZMACompressor(lzma.FORMAT_RAW,filters=[lzma._decode_filter_properties(lzma.FILTER_LZMA1,b'\x5d\x00\x00\x10\x00')])
p=lzma._encode_filter_properties({'id':lzma.FILTER_LZMA1,'dict_size':1<<20})
open(sys.argv[2],'wb').write(b'\x09\x14\x05\x00'+p+c.compress(open(sys.argv[1],'rb').read())+c.flush()))";
    const std::string theirs = Python(dir, encodeScript, plain);
    // -1 leaves the output size unknown, while the real size tells the reader where output stops;
    // both must give the same text.
    for (int64_t knownSize : {int64_t{-1}, static_cast<int64_t>(plain.size())})
    {
        MemStream mem;
        mem.SetBuffer(theirs.data(), static_cast<int32_t>(theirs.size()));
        mem.Open(nullptr, MZ_OPEN_MODE_READ);
        LzmaStream lzma;
        lzma.SetBase(&mem);
        ASSERT_EQ(lzma.Open(nullptr, MZ_OPEN_MODE_READ), MZ_OK);
        lzma.SetProp(MZ_STREAM_PROP_TOTAL_OUT_MAX, knownSize);
        std::string content(plain.size() + 10, '\0');
        int32_t total = 0;
        int32_t got = 0;
        while ((got = lzma.Read(content.data() + total, 4096)) > 0)
        {
            total += got;
        }
        // A final 0 means the stream ended cleanly rather than with an error.
        EXPECT_EQ(got, 0);
        content.resize(static_cast<std::size_t>(total));
        EXPECT_EQ(content, plain);
    }
}

TEST(StreamLayersTest, DeflateMatchesZlibRawDeflateWhateverTheWriteSizes)
{
    TestSupport::TempDir dir;
    const std::string plain = SampleData(150000);
    // The reference uses zlib level 9, window bits -15 (raw deflate with no zlib header) and
    // memory level 8.
    const std::string expected = Python(dir, R"(import sys,zlib
c=zlib.compressobj(9,zlib.DEFLATED,-15,8)
open(sys.argv[2],'wb').write(c.compress(open(sys.argv[1],'rb').read())+c.flush()))", plain);
    // Piece sizes from one byte to more than the whole input must all give the reference bytes.
    for (std::size_t piece : {1UL, 777UL, 65536UL, 1000000UL})
    {
        auto deflate = std::make_unique<DeflateStream>();
        // Level 9 matches the reference. The strength argument is passed only to reach the piece
        // parameter and has no effect without a password.
        deflate->SetProp(MZ_STREAM_PROP_COMPRESS_LEVEL, 9);
        EXPECT_EQ(WriteStack(plain, std::move(deflate), nullptr, 3, piece), expected) << piece;
    }
}

TEST(StreamLayersTest, DeflateGivesEveryByteToSmallReads)
{
    // Once all compressed input is taken, inflate may still hold output that small reads must
    // drain before the end of the input counts as truncation. Where the last input byte is
    // taken depends on the bit layout, so many small texts are tried.
    std::mt19937 random(11);
    // 400 short texts whose alphabet grows from 1 to 5 letters with text % 5, so they range from
    // long runs to mixed text.
    for (int text = 0; text < 400; ++text)
    {
        std::string plain(1 + random() % 200, '\0');
        for (char& c : plain)
        {
            c = static_cast<char>('a' + random() % (1 + text % 5));
        }
        // compressBound leaves room for one deflate call with Z_FINISH to finish, which the
        // Z_STREAM_END check confirms.
        uLongf size = compressBound(static_cast<uLong>(plain.size()));
        std::string deflated(size, '\0');
        z_stream z{};
        // Window bits of -15 produce raw deflate, the form DeflateStream reads.
        ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
        z.next_in = reinterpret_cast<Bytef*>(plain.data());
        z.avail_in = static_cast<uInt>(plain.size());
        z.next_out = reinterpret_cast<Bytef*>(deflated.data());
        z.avail_out = static_cast<uInt>(deflated.size());
        ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        // total_out trims the buffer to the actual compressed length.
        deflated.resize(z.total_out);
        deflateEnd(&z);
        for (const int32_t readSize : {1, 2, 3, 7})
        {
            MemStream mem;
            mem.SetBuffer(deflated.data(), static_cast<int32_t>(deflated.size()));
            mem.Open(nullptr, MZ_OPEN_MODE_READ);
            DeflateStream inflater;
            inflater.SetBase(&mem);
            // The input limit is the exact compressed size, so the stream can tell when all
            // compressed input has been taken.
            inflater.SetProp(MZ_STREAM_PROP_TOTAL_IN_MAX, static_cast<int64_t>(deflated.size()));
            ASSERT_EQ(inflater.Open(nullptr, MZ_OPEN_MODE_READ), MZ_OK);
            std::string content;
            std::string buffer(static_cast<std::size_t>(readSize), '\0');
            int32_t got = 0;
            while ((got = inflater.Read(buffer.data(), readSize)) > 0)
            {
                content.append(buffer, 0, static_cast<std::size_t>(got));
            }
            ASSERT_EQ(got, 0) << "text " << text << ", read size " << readSize;
            ASSERT_EQ(content, plain) << "text " << text << ", read size " << readSize;
        }
    }
}

TEST(StreamLayersTest, TruncatedCompressedDataIsAnError)
{
    const std::string plain = SampleData(100000);
    const std::string lzma = WriteStack(plain, std::make_unique<LzmaStream>(), nullptr);
    const std::string deflated = WriteStack(plain, std::make_unique<DeflateStream>(), nullptr);
    // Each case pairs the first half of an unencrypted stream with a matching decoder.
    const std::pair<std::string, std::unique_ptr<IStream>> cases[] = {
        {lzma.substr(0, lzma.size() / 2), std::make_unique<LzmaStream>()},
        {deflated.substr(0, deflated.size() / 2), std::make_unique<DeflateStream>()},
    };
    for (const auto& [data, stream] : cases)
    {
        MemStream mem;
        mem.SetBuffer(data.data(), static_cast<int32_t>(data.size()));
        mem.Open(nullptr, MZ_OPEN_MODE_READ);
        stream->SetBase(&mem);
        ASSERT_EQ(stream->Open(nullptr, MZ_OPEN_MODE_READ), MZ_OK);
        std::string buffer(8192, '\0');
        int32_t got = 0;
        while ((got = stream->Read(buffer.data(), static_cast<int32_t>(buffer.size()))) > 0)
        {
        }
        // The loop body is empty: reads drain the stream until Read returns 0 or an error, and a
        // half stream must end in MZ_DATA_ERROR rather than a clean 0.
        EXPECT_EQ(got, MZ_DATA_ERROR);
    }
}

TEST(StreamLayersTest, ExtraFieldSearch)
{
    // Two extra fields in 13 bytes: ID 0x0001 with the 2 bytes "xy", then ID 0x1A51 with the 3
    // bytes "abc". IDs and lengths are little-endian.
    const std::string extra = std::string("\x01\x00\x02\x00" "xy" "\x51\x1a\x03\x00" "abc", 13);
    MemStream mem;
    mem.SetBuffer(extra.data(), static_cast<int32_t>(extra.size()));
    mem.Open(nullptr, MZ_OPEN_MODE_READ);
    uint16_t length = 0;
    // On success the stream is left at the found field's data, so ReadExact reads "abc" next.
    ASSERT_EQ(FindExtraField(mem, 0x1A51, static_cast<int32_t>(extra.size()), length), MZ_OK);
    EXPECT_EQ(length, 3);
    char data[3];
    EXPECT_EQ(ReadExact(mem, data, 3), MZ_OK);
    EXPECT_EQ(std::string(data, 3), "abc");
    // The first search moved the position, so it is reset before searching for an ID that is
    // absent.
    mem.Seek(0, MZ_SEEK_SET);
    EXPECT_EQ(FindExtraField(mem, 0x9901, static_cast<int32_t>(extra.size()), length), MZ_EXIST_ERROR);
}

TEST(StreamLayersTest, ErrorTexts)
{
    // Codes without a text of their own, including positive 7, map to "Unknown error".
    const std::pair<int32_t, std::string> cases[] = {
        {MZ_OK, "Ok"}, {MZ_PASSWORD_ERROR, "Password error"}, {MZ_CRC_ERROR, "CRC error: corrupt file?"},
        {MZ_SYMLINK_ERROR, "Symlink error"}, {-2, "Unknown error"}, {7, "Unknown error"}, {-120, "Unknown error"},
        {MZ_MEMORY_LIMIT_ERROR, "Memory limit error: decompressing needs more memory than allowed"},
        {MZ_STREAM_ERROR, "Zlib stream error"}, {MZ_END_OF_STREAM, "End of stream"},
    };
    for (const auto& [code, text] : cases)
    {
        EXPECT_EQ(ErrorText(code), text) << code;
    }
}
