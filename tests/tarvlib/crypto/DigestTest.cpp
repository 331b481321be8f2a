#include "tarvlib/crypto/BackgroundDigest.h"
#include "tarvlib/crypto/DigestAlgorithm.h"
#include "tarvlib/crypto/Hex.h"
#include "tarvlib/crypto/MultiDigest.h"

#include "tests/tarvlib/crypto/CryptoTestHelpers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DelayedWaits.h"
#include "tests/support/TempDir.h"
#include "tests/support/signing/FixtureSigner.h"
#include "tests/support/tools/ToolRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sstream>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace CryptoTest;
using namespace tarvlib::crypto;

namespace
{
    // Bytes that cross several 8192-byte chunks and hold every byte value.
    std::string SampleContent()
    {
        std::string content;
        for (int i = 0; i < 20000; ++i)
        {
            content.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
        }
        return content;
    }

    struct AlgorithmRow
    {
        DigestAlgorithm algorithm;
        const char* name;
        unsigned strength;
    };

    const AlgorithmRow algorithmTable[] = {
        { Md5, "md5", 0 },          { Sha1, "sha1", 80 },         { Sha256, "sha256", 128 },
        { Sha384, "sha384", 192 },  { Sha3_256, "sha3-256", 128 }, { Sha3_384, "sha3-384", 192 },
    };

    // Bytes whose pattern does not repeat at any buffer boundary.
    std::string PatternBytes(std::size_t length)
    {
        std::string bytes(length, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
        {
            bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
        }
        return bytes;
    }

    MultiDigest DigestInPieces(int algorithms, std::string_view bytes, std::size_t piece)
    {
        BackgroundDigest background(algorithms);
        for (std::size_t at = 0; at < bytes.size(); at += piece)
        {
            background.Update(bytes.substr(at, piece));
        }
        return background.Finish();
    }
} // namespace

TEST(DigestAlgorithmTest, NamesStrengthsAndConversions)
{
    for (const auto& row : algorithmTable)
    {
        EXPECT_EQ(DigestAlgorithmName(row.algorithm), row.name);
        EXPECT_EQ(DigestAlgorithmStrength(row.algorithm), row.strength);
        DigestAlgorithm parsed{};
        EXPECT_TRUE(DigestAlgorithmFromName(row.name, parsed));
        EXPECT_EQ(parsed, row.algorithm);
        EXPECT_EQ(DigestAlgorithmFromInt(static_cast<unsigned>(row.algorithm)), row.algorithm);
    }
    for (const unsigned value : { 0u, 3u, 6u, 40u, 64u, 0xFFFFFFFFu })
    {
        DigestAlgorithm untouched = Sha1;
        EXPECT_FALSE(DigestAlgorithmFromInt(value, untouched)) << value;
        EXPECT_EQ(untouched, Sha1);
        EXPECT_FALSE(DigestAlgorithmFromInt(value).has_value());
    }
    for (const char* name : { "", "SHA256", "sha-256", "sha256 ", "sha3_256", "sha512" })
    {
        EXPECT_FALSE(DigestAlgorithmFromName(name).has_value()) << name;
    }
    EXPECT_EQ(ErrorText([] { DigestAlgorithmName(static_cast<DigestAlgorithm>(64)); }), "unknown algorithm: 64");
    EXPECT_EQ(ErrorText([] { DigestAlgorithmStrength(static_cast<DigestAlgorithm>(3)); }), "unknown algorithm: 3");
    EXPECT_EQ(ErrorText([] { EvpMdForAlgorithm(static_cast<DigestAlgorithm>(0)); }),
              "Internal error: message digest for algorithm 0 not implemented");
}

TEST(MultiDigestTest, AllSixDigestsInOnePassMatchHashlib)
{
    const std::string content = SampleContent();
    const TestSupport::FixtureSigner signer;
    MultiDigest digests(AllDigestAlgorithms);
    digests.update(content.data(), 1);
    digests.update(content.substr(1));
    EXPECT_EQ(digests.byteCount, content.size());
    std::vector<std::string> names;
    for (const auto& row : algorithmTable)
    {
        names.push_back(row.name);
    }
    const auto expected = signer.digestAll(names, content);
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ(digests.hexDigest(algorithmTable[i].algorithm), expected[i]) << names[i];
    }
    // Cached: a second read gives the same bytes.
    EXPECT_EQ(digests.digest(Sha256), HexDecode(digests.hexDigest(Sha256)));
    EXPECT_EQ(digests.digest(Sha256).size(), 32u);
}

TEST(MultiDigestTest, KnownValuesAndMasks)
{
    MultiDigest empty(Sha256);
    EXPECT_EQ(empty.hexDigest(Sha256), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    MultiDigest abc(Md5 | Sha1);
    abc.update("abc", 3);
    EXPECT_EQ(abc.hexDigest(Md5), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(abc.hexDigest(Sha1), "a9993e364706816aba3e25717850c26c9cd0d89d");

    MultiDigest masked(Sha384 | Sha3_384 | 64);
    EXPECT_EQ(masked.algorithms(), 40);
    EXPECT_TRUE(masked.hasAlgorithm(Sha384));
    EXPECT_FALSE(masked.hasAlgorithm(Sha256));
    EXPECT_FALSE(masked.hasAlgorithm(static_cast<DigestAlgorithm>(64)));
    EXPECT_EQ(ErrorText([&] { masked.digest(Sha256); }), "invalid algorithm: not enabled in constructor");

    MultiDigest none(0);
    none.update("12345", 5);
    EXPECT_EQ(none.byteCount, 5u);
    EXPECT_EQ(none.algorithms(), 0);
}

TEST(MultiDigestTest, RefusesFeedingAfterADigestWasRead)
{
    MultiDigest digests(Sha1 | Sha256);
    digests.update("abc", 3);
    const std::string sha1 = digests.digest(Sha1);
    EXPECT_THROW(digests.update("d", 1), std::logic_error);
    EXPECT_EQ(digests.digest(Sha1), sha1);
}

TEST(MultiDigestTest, StreamFeedingCopiesEveryChunkInOrder)
{
    const std::string content = SampleContent(); // two full chunks and a shorter one
    std::istringstream in(content);
    std::ostringstream copy;
    MultiDigest fromStream(Sha256);
    fromStream.updateFromStream(in, &copy);
    EXPECT_EQ(copy.str(), content);
    EXPECT_EQ(fromStream.byteCount, content.size());

    MultiDigest direct(Sha256);
    direct.update(content);
    EXPECT_EQ(fromStream.digest(Sha256), direct.digest(Sha256));

    std::istringstream failed("unread");
    failed.setstate(std::ios::failbit);
    MultiDigest nothing(Sha256);
    nothing.updateFromStream(failed);
    EXPECT_EQ(nothing.byteCount, 0u);
}

TEST(MultiDigestTest, DescriptorFeedingMatchesOpensslDgst)
{
    TestSupport::TempDir dir;
    const std::string path = dir.writeFile("data.bin", SampleContent());
    const std::string emptyPath = dir.writeFile("empty.bin", "");

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    MultiDigest digests(Sha256 | Sha3_384);
    digests.updateFromFd(fd);
    ::close(fd);
    const std::string dgst = TestSupport::RunToolOrThrow("openssl dgst -sha3-384 -r " + TestSupport::ShellQuote(path));
    EXPECT_EQ(dgst.substr(0, 96), digests.hexDigest(Sha3_384));

    const int emptyFd = ::open(emptyPath.c_str(), O_RDONLY | O_CLOEXEC);
    MultiDigest empty(Sha256);
    empty.updateFromFd(emptyFd);
    ::close(emptyFd);
    EXPECT_EQ(empty.byteCount, 0u);

    const int writeOnly = ::open(emptyPath.c_str(), O_WRONLY | O_CLOEXEC);
    MultiDigest failing(Sha256);
    try
    {
        failing.updateFromFd(writeOnly);
        ADD_FAILURE() << "reading a write-only descriptor succeeded";
    }
    catch (const std::system_error& e)
    {
        EXPECT_EQ(e.code().value(), EBADF);
        EXPECT_EQ(std::string(e.what()).rfind("read() failed", 0), 0u);
    }
    ::close(writeOnly);
}

TEST(HexTest, EncodesLowercaseAndDecodesEitherCase)
{
    EXPECT_EQ(HexEncode(std::string("\x00\xAB\xFF", 3)), "00abff");
    EXPECT_EQ(HexEncode(3, "\x00\xAB\xFF"), "00abff");
    EXPECT_EQ(HexDecode("00AbfF"), std::string("\x00\xAB\xFF", 3));
    EXPECT_EQ(HexDecode(6, "00AbfF"), std::string("\x00\xAB\xFF", 3));
    EXPECT_EQ(HexEncode(""), "");
    EXPECT_EQ(HexDecode(""), "");

    const std::pair<const char*, const char*> refusals[] = {
        { "abc", "Odd number of characters in a hex string" },
        { "0g", "Invalid hex digit" },
        { "0 ", "Invalid hex digit" },
        { "x", "Odd number of characters in a hex string" }, // the length is checked first
    };
    for (const auto& refusal : refusals)
    {
        // Named apart: clang 14 (the ThreadSanitizer build) lets no lambda capture a binding.
        const char* text = refusal.first;
        const char* message = refusal.second;
        EXPECT_EQ(ErrorText([&] { HexDecode(text); }), message) << text;
        // Decoding into a buffer leaves it as it was when the text is refused.
        std::string bytes = "kept";
        EXPECT_EQ(ErrorText([&] { HexDecodeInto(text, bytes); }), message) << text;
        EXPECT_EQ(bytes, "kept");
    }
}

TEST(HexTest, DigitValuesAndDecodingIntoABuffer)
{
    const std::pair<char, unsigned> digits[] = { { '0', 0 }, { '9', 9 }, { 'a', 10 }, { 'f', 15 }, { 'A', 10 }, { 'F', 15 } };
    for (const auto& [digit, value] : digits)
    {
        EXPECT_EQ(HexDigitValue(digit), value) << digit;
    }
    for (const char digit : { 'g', 'G', '/', ':', '@', '`', ' ', '\0' })
    {
        EXPECT_EQ(ErrorText([&] { HexDigitValue(digit); }), "Invalid hex digit") << static_cast<int>(digit);
    }

    std::string bytes = "replaced";
    HexDecodeInto("0badc0de", bytes);
    EXPECT_EQ(bytes, std::string("\x0b\xad\xc0\xde", 4));
    HexDecodeInto("", bytes);
    EXPECT_EQ(bytes, "");
}

TEST(BackgroundDigestTest, GivesTheDigestOfEveryByteHandedOver)
{
    constexpr std::size_t buffer = BackgroundDigest::kBufferSize;
    struct Case
    {
        std::size_t length;
        std::size_t piece; // bytes per Update
    };
    // No bytes; less than a buffer (no thread); buffer edges; more buffers than the queue holds,
    // so that Update waits for the worker.
    const Case cases[] = {{0, 1},          {5, 2},          {buffer - 1, 16384}, {buffer, 16384},
                          {buffer + 1, 16384}, {buffer * 7 + 123, 16384}, {buffer * 3, buffer * 2 + 5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.length) + " in pieces of " + std::to_string(c.piece));
        const std::string bytes = PatternBytes(c.length);
        MultiDigest expected(Sha256 | Sha1);
        expected.update(bytes);
        MultiDigest actual = DigestInPieces(Sha256 | Sha1, bytes, c.piece);
        EXPECT_EQ(actual.byteCount, bytes.size());
        EXPECT_EQ(actual.hexDigest(Sha256), expected.hexDigest(Sha256));
        EXPECT_EQ(actual.hexDigest(Sha1), expected.hexDigest(Sha1));
    }
}

TEST(BackgroundDigestTest, IsFinishedOnceAndMayBeAbandoned)
{
    BackgroundDigest finished(Sha256);
    finished.Update("abc");
    EXPECT_EQ(finished.Finish().hexDigest(Sha256), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_THROW(finished.Update("more"), std::logic_error);
    EXPECT_THROW(finished.Finish(), std::logic_error);

    // Dropped while its worker still has buffers to hash: stops without hashing them.
    BackgroundDigest abandoned(Sha256 | Sha3_384);
    const std::string block(BackgroundDigest::kBufferSize, 'a');
    for (int i = 0; i < 6; ++i)
    {
        abandoned.Update(block);
    }
}

// Finish hands the last, part-filled buffer to the worker and then tells it to stop. With every
// wait pausing before it waits (mutex held), a stop that is not made under the worker's mutex
// loses its wake-up within a few dozen streams, and the worker is never joined. Several feeders
// at once, as the manifest check runs one digest per algorithm, so that more streams end in the
// same time.
TEST(BackgroundDigestTest, StopsItsWorkerWhateverTheTimingOfItsWaits)
{
    constexpr std::size_t buffer = BackgroundDigest::kBufferSize;
    constexpr int feeders = 4;
    constexpr int rounds = 15;
    struct Stream
    {
        std::string bytes;
        std::string sha256;
    };
    std::vector<Stream> streams;
    // Each starts the worker (at least one buffer beyond the bytes hashed inline): exactly one
    // buffer, one byte more (the last buffer holds one byte), a part buffer, one byte short of
    // another buffer, and more buffers than the queue holds (Update waits for free ones).
    for (const std::size_t length : {2 * buffer, 2 * buffer + 1, 2 * buffer + buffer / 2, 3 * buffer - 1,
                                     3 * buffer + 1, (BackgroundDigest::kBufferCount + 2) * buffer + 7})
    {
        Stream stream{PatternBytes(length), {}};
        MultiDigest expected(Sha256);
        expected.update(stream.bytes);
        stream.sha256 = expected.hexDigest(Sha256);
        streams.push_back(std::move(stream));
    }

    TestSupport::ChildOptions options;
    options.timeout = std::chrono::seconds(10);
    const auto outcome = TestSupport::runInChild(
        [&streams]
        {
            const TestSupport::ScopedDelayedWaits delayed;
            std::atomic<bool> wrong{false};
            std::vector<std::thread> running;
            for (int feeder = 0; feeder < feeders; ++feeder)
            {
                running.emplace_back(
                    [&streams, &wrong]
                    {
                        for (int round = 0; round < rounds; ++round)
                        {
                            for (const Stream& stream : streams)
                            {
                                if (DigestInPieces(Sha256, stream.bytes, 65536).hexDigest(Sha256) != stream.sha256)
                                {
                                    wrong = true;
                                }
                            }
                        }
                    });
            }
            for (std::thread& feeder : running)
            {
                feeder.join();
            }
            return wrong ? 1 : 0;
        },
        options);
    EXPECT_FALSE(outcome.timedOut) << "a worker was never woken to stop";
    EXPECT_TRUE(outcome.exited && outcome.exitCode == 0) << "wrong digests, or the child failed: " << outcome.err;
}
