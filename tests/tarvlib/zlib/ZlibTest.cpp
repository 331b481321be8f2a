/*
 * Tests the zlib wrapper's Deflate, Inflate, ThrowZlibError and Crc32 functions. Deflate output is
 * compared byte for byte against Python's zlib module, which runs as a subprocess on files in a
 * temp directory. Round trips then check Inflate at sizes around its 16384-byte chunk. Failures go
 * through ZlibErrorText, which catches the std::system_error, checks its category and returns its
 * text, while TarvlibLogCapture records the log lines each call emits. A bounded Inflate overload
 * must throw once output would pass the given size.
 */
#include "tarvlib/zlib/Zlib.h"

#include "tests/support/TarvlibLogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/tools/ToolRunner.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <system_error>

using namespace tarvlib::vesk3::delta::zlib;
using TestSupport::ReadBinaryFile;
using TestSupport::RunToolOrThrow;
using TestSupport::ShellQuote;
using TestSupport::WriteBinaryFile;

namespace
{
    // Text with repeats and some noise: compresses, but not trivially.
    std::string SampleData(std::size_t size, unsigned seed = 7)
    {
        // A fixed seed makes the data the same on every run, and identical for both compressors
        // being compared.
        std::mt19937 random(seed);
        std::string data;
        const std::string words[] = {"package ", "suite ", "delta ", "manifest ", "\n", "0123456789"};
        while (data.size() < size)
        {
            data += words[random() % 6];
            if (random() % 5 == 0)
            {
                // Only the low byte of the random value is kept, so any byte value, including
                // non-ASCII, can appear as noise.
                data += static_cast<char>(random());
            }
        }
        // The last word can overshoot, so the result is trimmed to exactly size bytes; size 0
        // skips the loop and returns an empty string.
        data.resize(size);
        return data;
    }

    std::string PythonCompress(const TestSupport::TempDir& dir, const std::string& input, int level, int wbits,
                               int memLevel, int strategy)
    {
        const std::string in = dir / "plain";
        const std::string out = dir / "packed";
        WriteBinaryFile(in, input);
        // The same five parameters go to compressobj, and compress plus flush emit the complete
        // stream, matching a single Deflate call.
        const std::string script = "import zlib,sys\n"
                                   "d=open(sys.argv[1],'rb').read()\n"
                                   "c=zlib.compressobj(" + std::to_string(level) + ",zlib.DEFLATED," +
                                   std::to_string(wbits) + "," + std::to_string(memLevel) + "," +
                                   std::to_string(strategy) + ")\n"
                                   "open(sys.argv[2],'wb').write(c.compress(d)+c.flush())\n";
        RunToolOrThrow("/usr/bin/python3 -c " + ShellQuote(script) + " " + in + " " + out);
        return ReadBinaryFile(out);
    }

    // Returns "no exception" when the call returns normally, so a missing throw shows up as a text
    // mismatch; other exception types propagate and fail the test.
    std::string ZlibErrorText(const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const std::system_error& error)
        {
            EXPECT_STREQ(error.code().category().name(), "ZlibErrorCategory");
            return error.what();
        }
        return "no exception";
    }
} // namespace

TEST(ZlibTest, DeflateMatchesPythonByteForByte)
{
    TestSupport::TempDir dir;
    struct Case
    {
        int level, wbits, memLevel, strategy;
        std::size_t size;
    };
    // Cases cover raw deflate (negative wbits), a gzip wrapper (31), the smallest window and
    // memLevel, stored output (level 0), the default level (-1), every strategy and empty input.
    const Case cases[] = {
        {9, 15, 8, Z_DEFAULT_STRATEGY, 200000}, {6, 15, 9, Z_DEFAULT_STRATEGY, 50000},
        {1, -15, 8, Z_DEFAULT_STRATEGY, 70000}, {0, 15, 8, Z_DEFAULT_STRATEGY, 40000},
        {9, 9, 1, Z_FILTERED, 30000},           {5, 31, 8, Z_HUFFMAN_ONLY, 20000},
        {4, 12, 4, Z_RLE, 33000},               {-1, 15, 8, Z_FIXED, 16384},
        {9, 15, 8, Z_DEFAULT_STRATEGY, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.level) + "/" + std::to_string(c.wbits) + "/" + std::to_string(c.memLevel) + "/" +
                     std::to_string(c.strategy));
        const std::string input = SampleData(c.size);
        const std::string ours = Deflate(input, c.level, c.wbits, c.memLevel, c.strategy);
        EXPECT_EQ(ours, PythonCompress(dir, input, c.level, c.wbits, c.memLevel, c.strategy));
        // Only zlib-wrapped streams are inflated, since Inflate rejects raw and gzip data with
        // Z_DATA_ERROR, as the failure test expects.
        if (c.wbits >= 8 && c.wbits <= 15)
        {
            EXPECT_EQ(Inflate(ours), input);
        }
    }
}

TEST(ZlibTest, InflateRoundTripsAcrossChunkBoundaries)
{
    // Sizes sit one below, at, and one above the 16384-byte chunk, plus two full chunks and many
    // chunks.
    for (std::size_t size : {0UL, 1UL, 16383UL, 16384UL, 16385UL, 32768UL, 100000UL})
    {
        for (int level : {0, 1, 9})
        {
            const std::string input = SampleData(size, static_cast<unsigned>(size));
            EXPECT_EQ(Inflate(Deflate(input, level, 15, 8, Z_DEFAULT_STRATEGY)), input) << size << " " << level;
        }
    }
    // Trailing bytes after the stream are ignored.
    const std::string input = SampleData(1000);
    // Strategy 0 is Z_DEFAULT_STRATEGY.
    EXPECT_EQ(Inflate(Deflate(input, 6, 15, 8, 0) + "trailing garbage"), input);
}

TEST(ZlibTest, FailuresCarryZlibCodes)
{
    const std::string valid = Deflate(SampleData(50000), 6, 15, 8, 0);
    const std::string raw = Deflate(SampleData(500), 6, -15, 8, 0);
    const std::string gzip = Deflate(SampleData(500), 6, 31, 8, 0);
    // At level 0 the 16384 bytes are stored uncompressed, so the inflated output exactly fills one
    // chunk.
    const std::string exactChunk = Deflate(std::string(16384, 'x'), 0, 15, 8, 0);
    struct Case
    {
        std::string name;
        std::function<void()> call;
        std::string text;
        std::string log;
    };
    const std::string inflateFailed = "inflate() failed. Aborting.";
    // A stream cut midway fails with code 0, so its text falls back to "UNKNOWN ERROR: 0" and the
    // log names the missing Z_STREAM_END.
    const Case cases[] = {
        {"empty input", [] { Inflate(""); }, "Z_BUF_ERROR", inflateFailed},
        {"raw deflate", [&] { Inflate(raw); }, "Z_DATA_ERROR", inflateFailed},
        {"gzip member", [&] { Inflate(gzip); }, "Z_DATA_ERROR", inflateFailed},
        {"truncated", [&] { Inflate(valid.substr(0, valid.size() / 2)); }, "UNKNOWN ERROR: 0",
         "Z_STREAM_END expected at this point. Aborting."},
        // Stored blocks end the output on the chunk boundary before the stream's end.
        {"truncated on a chunk boundary", [&] { Inflate(exactChunk.substr(0, exactChunk.size() - 4)); },
         "Z_BUF_ERROR", inflateFailed},
        {"level out of range", [] { Deflate("abc", 10, 15, 8, 0); }, "Z_STREAM_ERROR", "deflateInit2 failed. Aborting."},
        {"window bits out of range", [] { Deflate("abc", 6, 16, 8, 0); }, "Z_STREAM_ERROR",
         "deflateInit2 failed. Aborting."},
    };
    for (const Case& c : cases)
    {
        // A fresh Error-level capture per case checks that each failure logs exactly one error
        // line.
        TestSupport::TarvlibLogCapture capture(tarvlib::logging::LogLevel::Error);
        EXPECT_EQ(ZlibErrorText(c.call), c.text) << c.name;
        EXPECT_EQ(capture.messages(), std::vector<std::string>{c.log}) << c.name;
    }
    // The default capture level also records the debug size lines of a successful round trip: 2
    // input bytes become 10 compressed bytes.
    TestSupport::TarvlibLogCapture debug;
    Inflate(Deflate("ab", 6, 15, 8, 0));
    EXPECT_EQ(debug.messages(), (std::vector<std::string>{"uncompressed size: 2 outDeflated size: 0 CHUNKSIZE: 16384",
                                                          "compressed size: 10 outInflate size: 0 CHUNKSIZE: 16384"}));
}

TEST(ZlibTest, CategoryTextsAndCrc)
{
    // Named zlib error codes map to their names; 0, 1 and 7 have no name and fall back to "UNKNOWN
    // ERROR: n".
    const std::pair<int, std::string> cases[] = {
        {2, "Z_NEED_DICT"},       {-1, "Z_ERRNO"},         {-2, "Z_STREAM_ERROR"},   {-3, "Z_DATA_ERROR"},
        {-4, "Z_MEM_ERROR"},      {-5, "Z_BUF_ERROR"},     {-6, "Z_VERSION_ERROR"},  {0, "UNKNOWN ERROR: 0"},
        {1, "UNKNOWN ERROR: 1"},  {7, "UNKNOWN ERROR: 7"},
    };
    for (const auto& [code, text] : cases)
    {
        EXPECT_EQ(ZlibErrorText([code] { ThrowZlibError(code); }), text);
    }
    EXPECT_EQ(Crc32(""), 0U);
    EXPECT_EQ(Crc32("abc"), 0x352441C2U);
    // "123456789" yields the standard CRC-32 check value.
    EXPECT_EQ(Crc32("123456789"), 0xCBF43926U);
}

TEST(ZlibTest, BoundedInflateRefusesOutputPastTheRecordedSize)
{
    const std::string input = SampleData(100000);
    const std::string compressed = Deflate(input, 6, 15, 8, 0);
    EXPECT_EQ(Inflate(compressed, input.size()), input);
    // Every bound is below the 100000-byte output, so each must throw, while the exact size above
    // succeeds.
    for (const std::size_t bound : {std::size_t{0}, std::size_t{100}, input.size() - 1})
    {
        EXPECT_THROW(Inflate(compressed, bound), std::runtime_error) << bound;
    }
}
