/*
 * Tests BsdiffPatchPlugin and the lower Bspatch calls on patches from the system bsdiff tool,
 * compared with bspatch output, and on BSDIFF40 patches built by hand. The builder writes a
 * 32-byte header of magic, control length, diff length and new size, then three bzip2 blocks:
 * control triples, diff bytes, extra bytes. Hostile patches rewrite fields of one valid patch, and
 * each refusal is matched by its exact message.
 */
#include "tarvlib/delta/BsdiffPatchPlugin.h"
#include "tarvlib/delta/Bspatch.h"

#include "tests/support/TempDir.h"
#include "tests/support/tools/ToolRunner.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

using namespace tarvlib::vesk3::delta;
using TestSupport::ReadBinaryFile;
using TestSupport::RunToolOrThrow;
using TestSupport::WriteBinaryFile;

namespace
{
    std::string Bzip2(const std::string& plain)
    {
        std::string out(plain.size() + plain.size() / 100 + 700, '\0');
        auto size = static_cast<unsigned int>(out.size());
        // Compresses at block size 9 and cuts the string to the count written back into size; any
        // status other than BZ_OK throws.
        if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(plain.data()),
                                     static_cast<unsigned int>(plain.size()), 9, 0, 0) != BZ_OK)
        {
            throw std::runtime_error("bzip2 failed");
        }
        out.resize(size);
        return out;
    }

    // Writes the magnitude little-endian into 8 bytes and puts the sign in the top bit of the last
    // byte: -5 becomes 05 00 00 00 00 00 00 80. negativeZero sets that bit on magnitude 0.
    std::string SignMagnitude(int64_t value, bool negativeZero = false)
    {
        uint64_t magnitude = value < 0 ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
        std::string bytes(8, '\0');
        for (int i = 0; i < 8; ++i)
        {
            bytes[i] = static_cast<char>(magnitude >> (8 * i));
        }
        if (value < 0 || negativeZero)
        {
            bytes[7] = static_cast<char>(bytes[7] | 0x80);
        }
        return bytes;
    }

    struct Triple
    {
        int64_t add, copy, seek;
    };

    // A BSDIFF40 patch with the given control triples and diff and extra contents.
    std::string MakePatch(const std::vector<Triple>& triples, const std::string& diff, const std::string& extra,
                          int64_t newSize)
    {
        std::string control;
        for (const Triple& t : triples)
        {
            control += SignMagnitude(t.add) + SignMagnitude(t.copy) + SignMagnitude(t.seek);
        }
        const std::string controlBlock = Bzip2(control);
        const std::string diffBlock = Bzip2(diff);
        return "BSDIFF40" + SignMagnitude(static_cast<int64_t>(controlBlock.size())) +
               SignMagnitude(static_cast<int64_t>(diffBlock.size())) + SignMagnitude(newSize) + controlBlock +
               diffBlock + Bzip2(extra);
    }

    std::string RandomBytes(std::size_t size, unsigned seed)
    {
        // Seeded, so each call repeats its bytes; most are one of a to d, which gives bsdiff
        // matches, and about one in seven is a raw random byte.
        std::mt19937 random(seed);
        std::string data(size, '\0');
        for (char& c : data)
        {
            c = static_cast<char>(random() % 7 == 0 ? random() : 'a' + random() % 4);
        }
        return data;
    }

    // Returns the exception text, or "no exception", so table rows compare one string.
    std::string ApplyError(std::string_view old, const std::string& patch)
    {
        try
        {
            BsdiffPatchPlugin().Apply(old, patch, "pkg/file.bin");
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return "no exception";
    }
} // namespace

TEST(BsdiffPatchPluginTest, AppliesDebianBsdiffPatchesLikeDebianBspatch)
{
    TestSupport::TempDir dir;
    struct Case
    {
        std::string name;
        std::string oldContent, newContent;
    };
    std::string old = RandomBytes(300000, 1);
    std::string edited = old;
    // Replaces 50 bytes with 80 at offset 1000, cuts 3000 at 200000 and appends 5000, mixing
    // insertion, deletion and new data in one patch.
    edited.replace(1000, 50, RandomBytes(80, 2));
    edited.erase(200000, 3000);
    edited += RandomBytes(5000, 3);
    const Case cases[] = {
        {"edited", old, edited},
        {"shrunk to one byte", old, "x"},
        {"from one byte", "q", RandomBytes(4000, 4)},
        {"unrelated", RandomBytes(20000, 5), RandomBytes(30000, 6)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteBinaryFile(dir / "old", c.oldContent);
        WriteBinaryFile(dir / "new", c.newContent);
        RunToolOrThrow("bsdiff " + dir / "old" + " " + dir / "new" + " " + dir / "patch");
        RunToolOrThrow("bspatch " + dir / "old" + " " + dir / "peer" + " " + dir / "patch");
        const std::string patch = ReadBinaryFile(dir / "patch");
        // The plugin's output must equal both the new content and what bspatch made from the same
        // patch.
        const std::string ours = BsdiffPatchPlugin().Apply(c.oldContent, patch, "file");
        EXPECT_EQ(ours, c.newContent);
        EXPECT_EQ(ours, ReadBinaryFile(dir / "peer"));
    }
}

TEST(BsdiffPatchPluginTest, HandMadePatches)
{
    // First case: diff 20 01 over old F0 and 'b' gives 0xF0 + 0x20 = 0x110, kept as 0x10, and 'c',
    // then three extra bytes make "\x10cxyz". Last case: {2,0,-2} writes "ab", leaving the old
    // position at 2; the seek returns it to 0 and {2,0,0} writes "ab" again.
    const std::string old = "\xF0" "bcdefgh";
    // Diff bytes are added modulo 256; the extra bytes are copied.
    EXPECT_EQ(BsdiffPatchPlugin().Apply(old, MakePatch({{2, 3, 0}}, std::string("\x20\x01", 2), "xyz", 5), "f"),
              std::string("\x10" "cxyz"));
    // Old bytes may be empty when nothing is added from them.
    EXPECT_EQ(BsdiffPatchPlugin().Apply("", MakePatch({{0, 4, 0}}, "", "only", 4), "f"), "only");
    // A zero new size needs no stream at all.
    EXPECT_EQ(BsdiffPatchPlugin().Apply(old, MakePatch({}, "", "", 0), "f"), "");
    // Negative seeks walk the old position back.
    EXPECT_EQ(BsdiffPatchPlugin().Apply("abcd", MakePatch({{2, 0, -2}, {2, 0, 0}}, std::string(4, '\0'), "", 4), "f"),
              "abab");
}

TEST(BsdiffPatchPluginTest, HostilePatchesAreRefused)
{
    const std::string old = "0123456789";
    // Adds 4 old bytes and copies 2 extra bytes into 6; most cases below change one field or byte
    // of it.
    const std::string valid = MakePatch({{4, 2, 0}}, std::string(4, '\0'), "zz", 6);
    std::string badMagic = valid;
    // Byte 7 ends the magic; bytes 8 to 15 hold the control block length and 16 to 23 the diff
    // block length.
    badMagic[7] = '1';
    std::string hugeLc = valid;
    hugeLc.replace(8, 8, SignMagnitude(1'000'000));
    std::string negativeLc = valid;
    negativeLc.replace(8, 8, SignMagnitude(-5));
    std::string hugeLd = valid;
    hugeLd.replace(16, 8, SignMagnitude(static_cast<int64_t>(valid.size())));
    std::string corruptDiff = valid;
    corruptDiff[corruptDiff.size() - 20] ^= 0x55;
    struct Case
    {
        std::string name;
        std::string patch;
        std::string error;
    };
    // Header and length faults give this text; faults found while applying give the name and a
    // number, which differs for control-stream faults.
    const std::string integrity = "pkg/file.bin: failed integrity check";
    // "31 bytes" is one byte short of the header; "control ends early" promises 4 new bytes but
    // its only triple yields 1.
    const Case cases[] = {
        {"31 bytes", valid.substr(0, 31), integrity},
        {"magic", badMagic, integrity},
        {"Lc past the end", hugeLc, integrity},
        {"negative Lc", negativeLc, integrity},
        {"Ld past the end", hugeLd, integrity},
        {"N = 2^32 - 1", MakePatch({}, "", "", 4294967295LL), integrity},
        {"negative N", MakePatch({}, "", "", -1), integrity},
        {"old window past the end", MakePatch({{11, 0, 0}}, std::string(11, '\0'), "", 11), "pkg/file.bin: 2"},
        {"old position past the end", MakePatch({{0, 1, 20}, {1, 0, 0}}, std::string(1, '\0'), "x", 2),
         "pkg/file.bin: 2"},
        {"old position negative", MakePatch({{0, 1, -1}, {1, 0, 0}}, std::string(1, '\0'), "x", 2),
         "pkg/file.bin: 2"},
        {"add past N", MakePatch({{5, 0, 0}}, std::string(5, '\0'), "", 4), "pkg/file.bin: 2"},
        {"copy past N", MakePatch({{0, 5, 0}}, "", "abcde", 4), "pkg/file.bin: 2"},
        {"negative add", MakePatch({{-1, 2, 0}}, "", "ab", 2), "pkg/file.bin: 2"},
        {"negative copy", MakePatch({{1, -1, 0}}, std::string(1, '\0'), "", 2), "pkg/file.bin: 2"},
        {"diff stream short", MakePatch({{4, 0, 0}}, std::string(2, '\0'), "", 4), "pkg/file.bin: 2"},
        {"extra stream short", MakePatch({{0, 4, 0}}, "", "ab", 4), "pkg/file.bin: 2"},
        {"diff stream corrupt", corruptDiff, "pkg/file.bin: 2"},
        {"control ends early", MakePatch({{1, 0, 0}}, std::string(1, '\0'), "", 4), "pkg/file.bin: 5"},
        {"control stream garbage", valid.substr(0, 32) + std::string(valid.size() - 32, 'B'), "pkg/file.bin: 5"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ApplyError(old, c.patch), c.error) << c.name;
    }
}

TEST(BsdiffPatchPluginTest, HeaderChecks)
{
    EXPECT_EQ(BspatchCheck(std::string_view()), BSPATCH_NO_DATA);
    EXPECT_EQ(BspatchCheck("BSDIFF40"), BSPATCH_MALFORMED);
    uint64_t size = 0;
    EXPECT_EQ(BspatchNewSize(MakePatch({}, "", "", 4294967294LL), size), BSPATCH_OK);
    EXPECT_EQ(size, 4294967294ULL);
    // The sign bit with magnitude 0 reads as 0.
    std::string patch = MakePatch({}, "", "", 0);
    // A negative-zero control length with 3 trailing bytes still checks out, so a set sign bit on
    // magnitude 0 reads as 0.
    const std::string withNegativeZero =
        patch.substr(0, 8) + SignMagnitude(0, true) + SignMagnitude(0) + SignMagnitude(0) + std::string(3, 'x');
    EXPECT_EQ(BspatchCheck(withNegativeZero), BSPATCH_OK);
    std::string out(3, '\0');
    // A 3-byte buffer for a 4-byte result gets its own status.
    EXPECT_EQ(Bspatch("", MakePatch({{0, 4, 0}}, "", "abcd", 4), out.data(), out.size()), BSPATCH_OUTPUT_TOO_SMALL);
    // Bytes 01 02 give magnitude 0x0201, and the top bit of the last byte makes it negative.
    EXPECT_EQ(ReadSignMagnitude64(reinterpret_cast<const unsigned char*>("\x01\x02\0\0\0\0\0\x80")), -0x201);
}

TEST(BsdiffPatchPluginTest, NewSizeAboveTheCallersBoundIsRefusedBeforeAllocating)
{
    const std::string patch = MakePatch({{0, 1000, 0}}, "", std::string(1000, 'e'), 1000);
    const BsdiffPatchPlugin plugin;
    // A bound equal to the new size passes; one byte less throws with both sizes in the message.
    EXPECT_EQ(plugin.ApplyBounded("", patch, "p", 1000), std::string(1000, 'e'));
    try
    {
        plugin.ApplyBounded("", patch, "p", 999);
        ADD_FAILURE() << "not refused";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "p: new size 1000 exceeds the expected 999 bytes");
    }
    // A header announcing 4 GiB is refused by the bound alone, with no stream behind it.
    const std::string huge = MakePatch({}, "", "", 4294967294LL);
    // This header has no blocks behind it, so only the size check against the 1 MiB bound can
    // refuse it.
    EXPECT_THROW(plugin.ApplyBounded("", huge, "p", 1 << 20), std::runtime_error);
}
