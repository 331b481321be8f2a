// The container against containers written by an independent Python builder: parsing, the
// exact layout, writing, round trips, the codec of every section kind and the format errors.
#include "ContainerBuilder.h"

#include "tarvlib/crypto/Hex.h"
#include "tarvlib/tarvtainer/DecodeSection.h"
#include "tarvlib/tarvtainer/Tarvtainer.h"
#include "tarvlib/zlib/Zlib.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gsl/narrow>
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <typeinfo>

using namespace tarvlib::vesk3::delta;
using nlohmann::json;
using TarvtainerTest::BuildContainer;
using TarvtainerTest::TestKeys;

namespace
{
    const std::string idHex = "00112233445566778899aabbccddeeff";

    std::string Written(Tarvtainer& container)
    {
        std::ostringstream out;
        container.Write(out);
        return out.str();
    }

    std::string Unhex(const std::string& hex) { return tarvlib::crypto::HexDecode(hex); }

    json Zlib(int level = 9, int wbits = 15, int mlevel = 8, int strategy = 0)
    {
        return TarvtainerTest::ZlibRecipe(level, wbits, mlevel, strategy);
    }

    json Keyed(const std::string& tag) { return TarvtainerTest::KeyedRecipe(tag); }

    json NoChecksum() { return {{"tag", "NONE"}, {"hex", ""}}; }

    std::string SamplePlain(std::size_t size) { return TarvtainerTest::SampleText(size, "sample"); }

    // One section of every kind; the plain bytes live in files of dir.
    struct Sample
    {
        TestSupport::TempDir dir{"tarvtainer"};
        // Plain text of each section in the order added, so index i matches section i of the
        // parsed container and entry i of the builder's sizes.
        std::vector<std::string> plains;
        // Recipe handed to the builder: the id plus one object per section naming its plain file
        // and its compress, checksum and encrypt settings.
        json recipe;

        // The cert section comes first because keyed sections need one (see the unwrapping
        // failures), "longname-cut" checks that names are cut to 8 bytes, "exactly8" fills them
        // exactly, and the empty plain with zlib level 0 covers an empty section.
        Sample()
        {
            recipe = {{"id", idHex}, {"sections", json::array()}};
            Add("cert", TestKeys::certSectionPem(), {{"tag", "STOR"}});
            Add("note", "stored as it is", {{"tag", "STOR"}}, {{"tag", "SHA2"}, {"hex", "deadbeef"}});
            Add("data", SamplePlain(40000), Zlib());
            Add("secret", SamplePlain(20000), Zlib(6, 12, 9, 1), NoChecksum(), Keyed("CAE2"));
            Add("signed", "sixteen bytes!!!", {{"tag", "STOR"}}, NoChecksum(), Keyed("CAES"));
            Add("longname-cut", "", Zlib(0, 15, 8, 0));
            Add("exactly8", "eight", {{"tag", "STOR"}});
        }

        void Add(const std::string& name, const std::string& plain, const json& compress,
                 const json& checksum = NoChecksum(), const json& encrypt = {{"tag", "CAES"}})
        {
            // Each plain goes into its own file named by its index, so files never collide; the
            // builder reads it back through plain_file.
            const std::string file = dir.writeFile("plain-" + std::to_string(plains.size()), plain);
            plains.push_back(plain);
            recipe["sections"].push_back(
                {{"name", name}, {"plain_file", file}, {"compress", compress}, {"checksum", checksum}, {"encrypt", encrypt}});
        }

        // The first variant is always the sound container.
        TarvtainerTest::BuiltContainer Build(const std::vector<json>& faults = {}) const
        {
            // Copies the recipe so Build can stay const and each call starts with no variants from
            // an earlier call.
            json withVariants = recipe;
            // The empty object asks for no fault, so built.bytes is the sound container and
            // faults[i] comes back as variants[i + 1].
            withVariants["variants"] = json::array({json::object()});
            for (const auto& fault : faults)
            {
                withVariants["variants"].push_back(fault);
            }
            return BuildContainer(withVariants, dir.str());
        }
    };

    // Rebuilds a SectionCompression from a recipe's compress object: the tag is copied as its
    // first 4 characters, and the zlib parameters are read only for a zlib tag, since STOR recipes
    // carry no such keys.
    SectionCompression CompressionOf(const json& compress)
    {
        SectionCompression compression;
        const std::string tag = compress["tag"];
        std::copy_n(tag.begin(), 4, compression.tag.begin());
        if (compression.IsZlib())
        {
            compression.level = compress["level"];
            compression.windowBits = compress["wbits"];
            compression.memLevel = compress["mlevel"];
            compression.strategy = compress["strategy"];
        }
        return compression;
    }
} // namespace

// The 68 bytes are the 64-byte part reported by PartSize plus the 4-byte file CRC that the
// cut-input cases below strip from the end.
TEST(Tarvtainer, EmptyContainerIsTheSixtyEightByteForm)
{
    TestSupport::TempDir dir;
    const auto expected = BuildContainer({{"id", idHex}, {"sections", json::array()}}, dir.str());

    auto created = Tarvtainer::SetId(Unhex(idHex));
    const std::string written = Written(created);

    EXPECT_EQ(written.size(), 68U);
    EXPECT_EQ(written, expected.bytes);
    const auto parsed = Tarvtainer::Parse(written);
    EXPECT_EQ(std::string(parsed.Id().data(), 16), Unhex(idHex));
    EXPECT_TRUE(parsed.Entries().empty());
    EXPECT_EQ(parsed.PartSize(), 64U);
    // An id one byte short (15 bytes) is refused.
    EXPECT_THROW(Tarvtainer::SetId(Unhex(idHex).substr(1)), std::invalid_argument);
}

TEST(Tarvtainer, ParsesEverySectionKindAndWritesTheSameBytesBack)
{
    const Sample sample;
    const auto built = sample.Build();

    auto container = Tarvtainer::Parse(built.bytes);

    const auto& entries = container.Entries();
    ASSERT_EQ(entries.size(), sample.plains.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].sectionIndex, i);
        // BlockOf finds the section's block, and DecodeSection undoes compression and encryption,
        // giving back the exact plain text.
        EXPECT_EQ(DecodeSection(container.BlockOf(entries[i]), entries[i]), sample.plains[i]);
        EXPECT_EQ(entries[i].encodedSize, built.encodedSizes[i]);
        // A section without a plain size reports its encoded size as plainSize instead.
        EXPECT_EQ(entries[i].plainSize, entries[i].HasPlainSize() ? sample.plains[i].size() : built.encodedSizes[i]);
    }
    EXPECT_FALSE(entries[1].HasPlainSize()); // stored, not keyed
    EXPECT_TRUE(entries[2].HasPlainSize());  // zlib
    EXPECT_TRUE(entries[4].HasPlainSize());  // keyed
    EXPECT_EQ(entries[1].checksum.bytes, Unhex("deadbeef"));
    EXPECT_EQ(tarvlib::crypto::HexEncode(std::string(entries[3].key.aesKey.begin(), entries[3].key.aesKey.end())),
              TestKeys::keyHex());
    EXPECT_EQ(tarvlib::crypto::HexEncode(std::string(entries[4].key.iv.begin(), entries[4].key.iv.end())),
              TestKeys::ivHex());
    // "longname-cut" is stored cut to 8 bytes, so a lookup by "longname" finds entry 5.
    EXPECT_EQ(container.FindEntry(MakeSectionName("longname")), &entries[5]);
    EXPECT_EQ(std::string(entries[6].name.data(), 8), "exactly8");
    EXPECT_EQ(container.FindEntry(MakeSectionName("absent")), nullptr);

    // Parsing and writing back with no change reproduces the builder's bytes exactly.
    EXPECT_EQ(Written(container), built.bytes);
}

TEST(Tarvtainer, SectionsAddedOneByOneWriteWhatTheBuilderWrites)
{
    const Sample sample;
    const auto built = sample.Build();
    // The wrapped keys are random (PKCS#1 v1.5 encryption), so they are taken from the parsed copy.
    const auto parsed = Tarvtainer::Parse(built.bytes);

    auto container = Tarvtainer::SetId(Unhex(idHex));
    for (std::size_t i = 0; i < parsed.Entries().size(); ++i)
    {
        const auto& entry = parsed.Entries()[i];
        const std::string name = sample.recipe["sections"][i]["name"];
        // AddSection encodes the plain itself and checks it against the builder's encoded size;
        // the checksum and wrapped key come from the parsed entry, so the output can match byte
        // for byte.
        container.AddSection(name, CompressionOf(sample.recipe["sections"][i]["compress"]), entry.checksum, entry.key,
                             built.encodedSizes[i], sample.plains[i].size(), sample.plains[i]);
    }
    const std::string written = Written(container);

    EXPECT_EQ(written, built.bytes);
    EXPECT_EQ(Written(container), written); // writing again changes nothing
}

TEST(Tarvtainer, WrongOffsetsAreAcceptedAndCorrectedOnWrite)
{
    const Sample sample;
    // The fault shifts the recorded section offsets by 1000; Parse accepts them, and Write
    // recomputes them from the blocks.
    const auto built = sample.Build({{{"offset_delta", 1000}}});
    ASSERT_NE(built.variants[1], built.bytes);

    auto container = Tarvtainer::Parse(built.variants[1]);

    EXPECT_EQ(Written(container), built.bytes);
}

TEST(Tarvtainer, DuplicateNamesAreAcceptedAndFindEntryReturnsTheFirst)
{
    TestSupport::TempDir dir;
    json recipe = {{"id", idHex}, {"sections", {{{"name", "dup"}, {"plain_hex", "01"}}, {{"name", "dup"}, {"plain_hex", "02"}}}}};

    const auto container = Tarvtainer::Parse(BuildContainer(recipe, dir.str()).bytes);

    ASSERT_EQ(container.Entries().size(), 2U);
    // Both entries are kept, and the lookup returns a pointer to the first one, not the second.
    EXPECT_EQ(container.FindEntry(MakeSectionName("dup")), &container.Entries()[0]);
}

namespace
{
    enum class Kind
    {
        Runtime,
        OutOfRange,
        Logic,
        InvalidArgument,
        Narrowing,
    };

    struct Failure
    {
        Kind kind;
        std::string message; // empty: only the kind is checked
    };

    Failure Caught(const std::function<void()>& action)
    {
        try
        {
            action();
        }
        catch (const gsl::narrowing_error&)
        {
            return {Kind::Narrowing, ""};
        }
        catch (const std::out_of_range& e)
        {
            return {Kind::OutOfRange, ""};
        }
        catch (const std::invalid_argument& e)
        {
            return {Kind::InvalidArgument, e.what()};
        }
        catch (const std::logic_error& e)
        {
            return {Kind::Logic, e.what()};
        }
        catch (const std::runtime_error& e)
        {
            return {Kind::Runtime, e.what()};
        }
        ADD_FAILURE() << "no exception";
        return {Kind::Runtime, "<none>"};
    }

    void ExpectFailure(const Failure& actual, const Failure& expected)
    {
        EXPECT_EQ(actual.kind, expected.kind);
        if (!expected.message.empty())
        {
            EXPECT_EQ(actual.message, expected.message);
        }
    }

    std::string WithByte(std::string bytes, std::size_t offset, char value)
    {
        bytes.at(offset) = value;
        return bytes;
    }

    // XOR with 0x01 toggles the lowest bit, so the byte always changes whatever its value.
    std::string Flipped(std::string bytes, std::size_t offset)
    {
        bytes.at(offset) = static_cast<char>(bytes.at(offset) ^ 0x01);
        return bytes;
    }
} // namespace

TEST(Tarvtainer, RejectsEveryFormatDefect)
{
    const Sample sample;
    // Each fault comes back as variants[i + 1]: swapped blocks 1 and 2, a part size off by one, a
    // PLIS size of 17, and two sizes far larger than the input.
    const auto built = sample.Build({{{"swap_blocks", {1, 2}}},
                                     {{"part_size_delta", 1}},
                                     {{"plis_size", 17}},
                                     {{"section_count", 0xFFFFFFFFU}},
                                     {{"checksum_length", 0xFFFFFFF0U}}});
    const std::string& good = built.bytes;
    // A byte inside section 1's data, 16 bytes past the offset where its block starts; only the
    // file CRC covers it, not the table-of-contents CRC.
    const auto firstDataByte = Tarvtainer::Parse(good).Entries()[1].offset + 16;
    const std::string parseError = "Parse error: ";

    struct Case
    {
        std::string name;
        std::string input;
        Failure expected;
    };
    // The cases probe the layout by offset: the version at byte 4, the id covering byte 8, a
    // second version word at 22, the TOC tag at 24, and PLIS and SLIS bytes at 48 and 70 covered
    // by the TOC CRC. A flip elsewhere, as at byte 8, is caught only by the trailing file CRC.
    const std::vector<Case> cases = {
        {"empty input", "", {Kind::OutOfRange, ""}},
        {"magic reversed", "VRAT" + good.substr(4), {Kind::Runtime, parseError + "expected 'T', but found 'V'"}},
        {"cut inside the magic", good.substr(0, 2), {Kind::OutOfRange, ""}},
        {"version 2", WithByte(good, 4, 2), {Kind::Runtime, parseError + "expected 1, found 2"}},
        {"cut inside the id", good.substr(0, 10), {Kind::Runtime, "Format error: cannot extract 16 bytes of data"}},
        {"second version word 0", WithByte(good, 22, 0), {Kind::Runtime, parseError + "expected 1, found 0"}},
        {"TOC tag", WithByte(good, 24, 'X'), {Kind::Runtime, parseError + "expected 'T', but found 'X'"}},
        {"byte changed in PLIS", Flipped(good, 48), {Kind::Runtime, parseError + "table of contents CRC mismatch"}},
        {"byte changed in SLIS", Flipped(good, 70), {Kind::Runtime, parseError + "table of contents CRC mismatch"}},
        {"byte changed in the id", Flipped(good, 8), {Kind::Runtime, parseError + "tarvtainer file CRC mismatch"}},
        {"byte changed in section data", Flipped(good, firstDataByte), {Kind::Runtime, parseError + "tarvtainer file CRC mismatch"}},
        {"byte appended", good + "x", {Kind::Runtime, parseError + "extra junk after the tarvtainer"}},
        {"cut inside the file CRC", good.substr(0, good.size() - 2),
         {Kind::Runtime, "Format error: cannot extract 4 bytes, only 2 available"}},
        {"cut before the file CRC", good.substr(0, good.size() - 4), {Kind::InvalidArgument, ""}},
        {"blocks swapped", built.variants[1],
         {Kind::Runtime, "Bad tarvtainer: out-of-order section block"}},
        {"part size off by one", built.variants[2], {Kind::Runtime, parseError + "corrupt part size"}},
        {"PLIS size 17", built.variants[3], {Kind::Runtime, parseError + "expected 16, found 17"}},
        // Sizes that the input cannot hold fail before anything of that size is allocated.
        {"hostile section count", built.variants[4], {Kind::Runtime, ""}},
        {"hostile checksum length", built.variants[5],
         {Kind::Runtime, "Format error: cannot extract 4294967280 bytes of data"}},
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        // Each case parses its own copy of the input, and the trace names the failing case.
        ExpectFailure(Caught([&] { Tarvtainer::Parse(testCase.input); }), testCase.expected);
    }
}

TEST(Tarvtainer, KeyUnwrappingFailures)
{
    const auto certSection = [] {
        TestSupport::TempDir unused;
        return json{{"name", "cert"}, {"plain_hex", tarvlib::crypto::HexEncode(TestKeys::certSectionPem())}};
    };
    const auto keyed = [](const json& encrypt) {
        return json{{"name", "secret"}, {"plain_hex", "00112233"}, {"encrypt", encrypt}};
    };
    // Replaces the normal key material with the bare key hex, the 32 bytes that the case name
    // refers to.
    json shortMaterial = Keyed("CAE2");
    shortMaterial["material_hex"] = TestKeys::keyHex();
    json unknownTag = Keyed("CAE2");
    unknownTag["tag"] = "CAEX";
    json wrongWay = Keyed("CAES");
    wrongWay["wrap"] = "CAE2"; // wrapped for the private key, unwrapped with the public one

    struct Case
    {
        std::string name;
        json sections;
        Failure expected;
    };
    const std::vector<Case> cases = {
        {"keyed section without a cert section", {keyed(Keyed("CAE2"))},
         {Kind::Runtime, "Bad tarvtainer: encrypted data with no cert section"}},
        {"32 bytes of key material", {certSection(), keyed(shortMaterial)},
         {Kind::Runtime, "Failed to initialize encryption parameters"}},
        {"unknown encryption tag", {certSection(), keyed(unknownTag)}, {Kind::Logic, "Unknown encryption type"}},
        {"key wrapped the other way", {certSection(), keyed(wrongWay)}, {Kind::Runtime, ""}},
    };
    TestSupport::TempDir dir;
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        // The cases share one directory, and each builds a fresh container holding just its own
        // sections.
        const auto built = BuildContainer({{"id", idHex}, {"sections", testCase.sections}}, dir.str());
        ExpectFailure(Caught([&] { Tarvtainer::Parse(built.bytes); }), testCase.expected);
    }
}

TEST(Tarvtainer, AddSectionChecksItsArgumentsAndLeavesTheContainerUnchangedOnFailure)
{
    auto container = Tarvtainer::SetId(Unhex(idHex));
    SectionCompression stored;
    stored.tag = MakeTag("STOR");
    SectionKey key;
    key.tag = CertificateWrapTag;

    SectionKey mismatched = key;
    mismatched.wrappedKey = "abc";
    mismatched.wrappedKeyLength = 4;
    // The wrapped key holds 3 bytes but claims 4, which is refused before any encoding.
    ExpectFailure(Caught([&] { container.AddSection("a", stored, {}, mismatched, 5, 5, "plain"); }),
                  {Kind::InvalidArgument, "Encryption key length mismatched"});
    // "plain" stored unchanged encodes to 5 bytes, so a declared encoded size of 6 fails with the
    // actual size in the message.
    ExpectFailure(Caught([&] { container.AddSection("a", stored, {}, key, 6, 5, "plain"); }),
                  {Kind::Runtime, "Error: encoded data is 5; expected 6"});
    // A plain size of 2^32 does not fit 32 bits and fails in gsl::narrow.
    ExpectFailure(Caught([&] { container.AddSection("a", stored, {}, key, 5, std::size_t{1} << 32, "plain"); }),
                  {Kind::Narrowing, ""});
    // None of the three failures added an entry or a block.
    EXPECT_TRUE(container.Entries().empty());
    EXPECT_TRUE(container.Blocks().empty());

    // A keyed zlib section: PKCS#7 pads the deflated bytes up to the next multiple of 16.
    SectionKey keyed = key;
    keyed.wrappedKey = "wrapped";
    keyed.wrappedKeyLength = 7;
    const std::string plain = SamplePlain(1000);
    const auto zlib = CompressionOf(Zlib());
    auto probe = Tarvtainer::SetId(Unhex(idHex));
    // Declaring an encoded size of 0 on a throwaway container makes AddSection fail and report the
    // real deflated length, which is then read as the number after the prefix.
    const auto failure = Caught([&] { probe.AddSection("z", zlib, {}, key, 0, plain.size(), plain); });
    const std::string prefix = "Error: encoded data is ";
    const auto deflated = std::stoul(failure.message.substr(prefix.size()));
    // PKCS#7 always adds 1 to 16 bytes: a deflated length of 530 gives (33 + 1) * 16 = 544, and an
    // exact multiple such as 528 also gives 544.
    container.AddSection("z", zlib, {}, keyed, static_cast<std::uint32_t>((deflated / 16 + 1) * 16), plain.size(), plain);
    EXPECT_EQ(DecodeSection(container.Blocks()[0], container.Entries()[0]), plain);
}

// The entry's plainSize bounds inflation: 50000 repeated bytes decode when plainSize matches, but
// a plainSize of 1000 makes DecodeSection throw instead of producing more than promised.
TEST(DecodeSection, DeflatedSectionInflatingPastItsPlainSizeIsRefused)
{
    const std::string plain(50000, 'z');
    SectionEntry entry;
    entry.compression.tag = ZlibCompressionTag;
    SectionBlock block;
    block.data = tarvlib::vesk3::delta::zlib::Deflate(plain, 9, 15, 8, 0);
    block.size = gsl::narrow<std::uint32_t>(block.data.size());

    entry.plainSize = gsl::narrow<std::uint32_t>(plain.size());
    EXPECT_EQ(DecodeSection(block, entry), plain);
    entry.plainSize = 1000;
    EXPECT_THROW(DecodeSection(block, entry), std::runtime_error);
}
