// Container deltas against containers from the independent Python builder, section patches
// made by Debian's bsdiff and patch zips made by Python's zipfile.
#include "ContainerBuilder.h"

#include "tarvlib/crypto/Hex.h"
#include "tarvlib/tarvtainer/PatchPluginTable.h"
#include "tarvlib/tarvtainer/Tarvtainer.h"
#include "tarvlib/tarvtainer/TarvtainerDelta.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gsl/narrow>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace tarvlib::vesk3::delta;
using nlohmann::json;
using TarvtainerTest::BuildContainer;
using TarvtainerTest::TestKeys;

namespace
{
    // Each id is 32 hex digits, i.e. 16 bytes, the length the delta's uniq must decode to.
    const std::string oldIdHex = "0f0e0d0c0b0a09080706050403020100";
    const std::string newIdHex = "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf";
    // Errors about the delta itself are prefixed with this name and ": ".
    const std::string deltaName = "pkg/payload.tarv";

    std::string Hex(const std::string& bytes) { return tarvlib::crypto::HexEncode(bytes); }

    // Throws with the program's stderr if it crashes or exits nonzero.
    void Run(const std::string& program, const std::vector<std::string>& args)
    {
        const auto outcome = TestSupport::runProgram(program, args);
        if (!outcome.exited || outcome.exitCode != 0)
        {
            throw std::runtime_error(program + " failed: " + outcome.err);
        }
    }

    std::string Text(std::size_t size, const std::string& flavour) { return TarvtainerTest::SampleText(size, flavour); }

    json Zlib(int level, int wbits, int mlevel, int strategy) { return TarvtainerTest::ZlibRecipe(level, wbits, mlevel, strategy); }

    json Stored() { return {{"tag", "STOR"}}; }

    json Keyed(const std::string& tag) { return TarvtainerTest::KeyedRecipe(tag); }

    // One section of a new container and the instruction that rebuilds it.
    struct NewSection
    {
        // Used as the XML element name; in SectionXml it also decides whether src or patch
        // attributes are added.
        std::string instruction; // copy-section, emit-section, patch-section
        std::string name;
        // When empty, no old-name attribute is written.
        std::string oldName;
        std::string plain;
        // Defaults: stored data, a SHA2 checksum of fixed hex, and CAES encryption.
        json compress = Stored();
        json checksum = {{"tag", "SHA2"}, {"hex", "c0ffee"}};
        json encrypt = {{"tag", "CAES"}};
    };

    class DeltaFixture
    {
    public:
        // All six old sections go into one builder run; their plain texts are kept so tests can
        // build new sections from them.
        DeltaFixture()
        {
            AddOld("cert", TestKeys::certSectionPem(), Stored());
            AddOld("keep", Text(30000, "kept"), Zlib(9, 15, 8, 0));
            AddOld("change", Text(25000, "old"), Zlib(6, 13, 9, 0), Keyed("CAE2"));
            AddOld("gone", "dropped in the new container", Stored());
            AddOld("signed", Text(100, "sig"), Stored(), Keyed("CAES"));
            AddOld("keepsect", "found by its first 8 bytes", Stored());
            // The old container is the builder's first variant.
            oldContainer_ = BuildContainer(oldRecipe_, dir_.str()).bytes;
        }

        const std::string& OldContainer() const { return oldContainer_; }
        const TestSupport::TempDir& Dir() const { return dir_; }

        std::string OldPlain(const std::string& name) const { return oldPlains_.at(name); }

        // A bsdiff patch, made by Debian's bsdiff, from old to new bytes.
        std::string Bsdiff(const std::string& from, const std::string& to) const
        {
            // Fixed file names mean each call reuses the same files in the fixture directory.
            const std::string oldPath = dir_.writeFile("bsdiff-old", from);
            const std::string newPath = dir_.writeFile("bsdiff-new", to);
            const std::string patchPath = dir_ / "bsdiff-patch";
            Run("/usr/bin/bsdiff", {oldPath, newPath, patchPath});
            return TarvtainerTest::ReadFileBytes(patchPath);
        }

        // Zips with Python's zipfile: each maps entry names to contents.
        std::vector<std::string> Zips(const std::vector<std::map<std::string, std::string>>& zips) const
        {
            // The recipe maps each zip path to entry names, and each entry to a file holding its
            // content; one script run then writes every zip.
            json recipe = json::object();
            std::vector<std::string> paths;
            for (std::size_t z = 0; z < zips.size(); ++z)
            {
                const std::string zipPath = dir_ / ("delta-" + std::to_string(z) + ".zip");
                recipe[zipPath] = json::object();
                std::size_t e = 0;
                for (const auto& [entry, content] : zips[z])
                {
                    // e numbers the content files, so entries of one zip never share a file.
                    recipe[zipPath][entry] = dir_.writeFile("zip-" + std::to_string(z) + "-" + std::to_string(e++), content);
                }
                paths.push_back(zipPath);
            }
            const std::string recipePath = dir_.writeFile("zips.json", recipe.dump());
            Run("/usr/bin/python3", {std::string(TARVEX_SOURCE_DIR) + "/tests/tarvlib/tarvtainer/make_zips.py", recipePath});
            std::vector<std::string> contents;
            for (const auto& path : paths)
            {
                contents.push_back(TarvtainerTest::ReadFileBytes(path));
            }
            return contents;
        }

        // The container the sections should give, written by the builder, and the delta XML
        // that describes them (with the builder's wrapped keys and encoded sizes).
        std::pair<TarvtainerTest::BuiltContainer, std::string> Expected(const std::vector<NewSection>& sections) const
        {
            // The builder encodes the new sections itself, and its encoded sizes and wrapped keys
            // go into the XML. Because of that, the delta and the expected bytes share the same
            // random key wraps.
            json recipe = {{"id", newIdHex}, {"sections", json::array()}};
            for (std::size_t i = 0; i < sections.size(); ++i)
            {
                const auto& s = sections[i];
                recipe["sections"].push_back({{"name", s.name},
                                            {"plain_file", dir_.writeFile("new-" + std::to_string(i), s.plain)},
                                            {"compress", s.compress},
                                            {"checksum", s.checksum},
                                            {"encrypt", s.encrypt}});
            }
            auto built = BuildContainer(recipe, dir_.str());
            std::string xml = "<?xml version=\"1.0\"?>\n<tarvtainer-delta uniq=\"" + newIdHex + "\">\n";
            for (std::size_t i = 0; i < sections.size(); ++i)
            {
                // The builder reports sizes and keys in section order, so index i matches
                // sections[i].
                xml += SectionXml(sections[i], built.encodedSizes[i], built.wrappedKeysHex[i]);
            }
            return {built, xml + "</tarvtainer-delta>\n"};
        }

    private:
        void AddOld(const std::string& name, const std::string& plain, const json& compress,
                    const json& encrypt = {{"tag", "CAES"}})
        {
            oldPlains_[name] = plain;
            oldRecipe_["sections"].push_back({{"name", name},
                                            {"plain_file", dir_.writeFile("old-" + name, plain)},
                                            {"compress", compress},
                                            {"encrypt", encrypt}});
        }

        // For example, emit of "added" gives <emit-section name="added" encoded-size="N"
        // src="data/added">, followed by compress, checksum and encrypt children.
        static std::string SectionXml(const NewSection& s, std::uint32_t encodedSize, const std::string& wrappedHex)
        {
            std::string xml = "  <" + s.instruction + " name=\"" + s.name + "\" encoded-size=\"" +
                              std::to_string(encodedSize) + "\"";
            if (!s.oldName.empty())
            {
                xml += " old-name=\"" + s.oldName + "\"";
            }
            if (s.instruction == "emit-section")
            {
                xml += " src=\"data/" + s.name + "\"";
            }
            if (s.instruction == "patch-section")
            {
                xml += " patch=\"patches/" + s.name + ".bsdiff\"";
            }
            // Tags are written hex-encoded in type attributes; a zlib tag also adds the four
            // deflate parameters from the recipe.
            xml += ">\n    <compress type=\"" + Hex(s.compress["tag"].get<std::string>()) + "\"";
            if (s.compress["tag"] == "COZL")
            {
                xml += " deflate-level=\"" + std::to_string(s.compress["level"].get<int>()) + "\" deflate-wbits=\"" +
                       std::to_string(s.compress["wbits"].get<int>()) + "\" deflate-mlevel=\"" +
                       std::to_string(s.compress["mlevel"].get<int>()) + "\" deflate-strategy=\"" +
                       std::to_string(s.compress["strategy"].get<int>()) + "\"";
            }
            xml += "/>\n    <checksum type=\"" + Hex(s.checksum["tag"].get<std::string>()) + "\">" +
                   s.checksum["hex"].get<std::string>() + "</checksum>\n";
            xml += "    <encrypt type=\"" + Hex(s.encrypt["tag"].get<std::string>()) + "\">";
            // A key element is written only when the builder reported a wrapped key for this
            // section.
            if (!wrappedHex.empty())
            {
                xml += "<key>" + wrappedHex + "</key>";
            }
            return xml + "</encrypt>\n  </" + s.instruction + ">\n";
        }

        TestSupport::TempDir dir_{"tarvtainer-delta"};
        json oldRecipe_ = {{"id", oldIdHex}, {"sections", json::array()}};
        std::map<std::string, std::string> oldPlains_;
        std::string oldContainer_;
    };

    // The old container is made once for all tests (the builder and its key wraps are slow).
    const DeltaFixture& Shared()
    {
        // Built on first call and then shared; tests only read from it.
        static const DeltaFixture fixture;
        return fixture;
    }
} // namespace

TEST(TarvtainerDelta, RebuildsTheContainerTheBuilderWrites)
{
    const DeltaFixture& fixture = Shared();
    // The first 20000 bytes of the old "change" text plus 9000 new ones, 29000 bytes in all,
    // reached by a bsdiff patch.
    const std::string changed = fixture.OldPlain("change").substr(0, 20000) + Text(9000, "new");
    const std::string added = Text(5000, "added");
    // Each instruction kind appears. The old-name "keepsect-and-more" must find the old section
    // "keepsect", whose name is its first eight characters.
    const std::vector<NewSection> sections = {
        {"copy-section", "cert", "cert", TestKeys::certSectionPem()},
        {"emit-section", "added", "", added, Zlib(1, 9, 1, 0)},
        {"patch-section", "change", "change", changed, Zlib(6, 13, 9, 0), {{"tag", "NONE"}, {"hex", ""}}, Keyed("CAE2")},
        {"copy-section", "keep", "keep", fixture.OldPlain("keep"), Zlib(9, 15, 8, 0)},
        // Re-keyed with a key wrapped the other way, as the description says.
        {"copy-section", "signed", "signed", fixture.OldPlain("signed"), Stored(), {{"tag", "NONE"}, {"hex", ""}}, Keyed("CAES")},
        {"copy-section", "keepsect", "keepsect-and-more", fixture.OldPlain("keepsect")},
    };
    const auto [expected, xml] = fixture.Expected(sections);
    // Entry names match the src and patch attributes that SectionXml writes: "data/" plus the
    // name, and "patches/" plus the name plus ".bsdiff".
    const auto zip = fixture.Zips({{
        {"delta.xml", xml},
        {"data/added", added},
        {"patches/change.bsdiff", fixture.Bsdiff(fixture.OldPlain("change"), changed)},
    }})[0];

    // Both named patch plugins must rebuild the builder's exact bytes.
    const std::string viaDec = ApplyPatch(fixture.OldContainer(), "dec", zip, deltaName);
    const std::string viaZqd = ApplyPatch(fixture.OldContainer(), "zqd", zip, deltaName);

    EXPECT_EQ(viaDec, expected.bytes);
    EXPECT_EQ(viaZqd, viaDec);
    EXPECT_EQ(Tarvtainer::Parse(viaDec).Entries().size(), sections.size());
}

TEST(TarvtainerDelta, ApplyPatchDispatchesByExactAlgorithmName)
{
    const DeltaFixture& fixture = Shared();
    const std::string from = Text(3000, "from");
    const std::string to = Text(2000, "from") + Text(1500, "to");
    const std::string patch = fixture.Bsdiff(from, to);

    // An empty algorithm name works like "bsdiff", while a differently cased name is refused.
    EXPECT_EQ(ApplyPatch(from, "", patch, deltaName), to);
    EXPECT_EQ(ApplyPatch(from, "bsdiff", patch, deltaName), to);
    try
    {
        ApplyPatch(from, "BSDIFF", patch, deltaName);
        FAIL() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "pkg/payload.tarv: unknown algorithm BSDIFF");
    }
    // The plugin table holds three entries in this order.
    ASSERT_EQ(PatchPluginTable().size(), 3U);
    EXPECT_EQ(PatchPluginTable()[0].name, "dec");
    EXPECT_EQ(PatchPluginTable()[1].name, "zqd");
    EXPECT_EQ(PatchPluginTable()[2].name, "bsdiff");
}

TEST(TarvtainerDelta, AnEmptyDescriptionGivesAnEmptyContainerWithTheNewId)
{
    const DeltaFixture& fixture = Shared();
    // A description with only the uniq attribute.
    const auto zip = fixture.Zips({{{"delta.xml", "<tarvtainer-delta uniq=\"" + newIdHex + "\"/>"}}})[0];
    const auto expected = BuildContainer({{"id", newIdHex}, {"sections", json::array()}}, fixture.Dir().str());

    EXPECT_EQ(ApplyTarvtainerDelta(fixture.OldContainer(), zip, deltaName), expected.bytes);
}

namespace
{
    std::string Section(const std::string& instruction, const std::string& attributes, const std::string& children)
    {
        // Every section made here is named "s".
        return "<" + instruction + " name=\"s\" " + attributes + ">" + children + "</" + instruction + ">";
    }

    // The hex form of a compression tag, as it appears in a type attribute.
    const std::string storedHex = "53544f52";
    const std::string plainChildren =
        "<compress type=\"" + storedHex + "\"/><checksum type=\"\"/><encrypt type=\"43414553\"/>";

    // Passing an empty uniq leaves the attribute out.
    std::string Delta(const std::string& sections, const std::string& uniq = "uniq=\"" + newIdHex + "\"")
    {
        return "<tarvtainer-delta " + uniq + ">" + sections + "</tarvtainer-delta>";
    }

    // The exception type each case expects; the catch clauses below sort thrown errors into these.
    enum class Kind
    {
        Runtime,
        InvalidArgument,
        Narrowing,
    };
} // namespace

TEST(TarvtainerDelta, RejectsBadDescriptions)
{
    const DeltaFixture& fixture = Shared();
    const std::string gone = fixture.OldPlain("gone");
    // An encoded size equal to the "gone" section's length, so cases meant to fail elsewhere pass
    // the size check.
    const std::string goneSize = "encoded-size=\"" + std::to_string(gone.size()) + "\"";
    const std::string prefix = deltaName + ": ";

    struct Case
    {
        std::string name;
        std::string xml;
        Kind kind;
        std::string message;
    };
    // Only the parse, root element and uniq cases carry the delta name prefix. The "move-section"
    // cases show the checksum, key and size are read before the instruction name is checked.
    const std::vector<Case> cases = {
        {"XML that does not parse", "<tarvtainer-delta uniq=\"00\"><copy-section></tarvtainer-delta>", Kind::Runtime,
         prefix + "cannot parse delta XML: Start-end tags mismatch"},
        {"wrong document element", "<container-delta uniq=\"" + newIdHex + "\"/>", Kind::Runtime,
         prefix + "malformed delta: root element is not <tarvtainer-delta>"},
        {"missing uniq", Delta("", ""), Kind::Runtime, prefix + "malformed delta: no unique id"},
        {"uniq of 30 digits", Delta("", "uniq=\"" + newIdHex.substr(2) + "\""), Kind::InvalidArgument, "id must be 16 bytes"},
        {"uniq of odd length", Delta("", "uniq=\"" + newIdHex.substr(1) + "\""), Kind::InvalidArgument,
         "Odd number of characters in a hex string"},
        {"uniq that is not hex", Delta("", "uniq=\"" + std::string(32, 'g') + "\""), Kind::InvalidArgument, "Invalid hex digit"},
        {"unknown instruction, after its checksum, key and size were read",
         Delta(Section("move-section", goneSize, plainChildren)), Kind::Runtime,
         "unrecognized delta instruction 'move-section': cannot apply delta"},
        {"no checksum comes first", Delta(Section("move-section", goneSize, "<encrypt type=\"\"/>")), Kind::Runtime,
         "missing checksum element"},
        {"no encrypt element", Delta(Section("copy-section", goneSize + " old-name=\"gone\"", "<checksum type=\"\"/>")),
         Kind::Runtime, "missing encrypt element"},
        {"tag of five bytes",
         Delta(Section("copy-section", goneSize + " old-name=\"gone\"", "<checksum type=\"0102030405\"/><encrypt type=\"\"/>")),
         Kind::InvalidArgument, "String exceeds maximum length 4"},
        {"zlib without deflate-strategy",
         Delta(Section("copy-section", goneSize + " old-name=\"gone\"",
                       "<compress type=\"434f5a4c\" deflate-level=\"9\" deflate-wbits=\"15\" deflate-mlevel=\"8\"/>"
                       "<checksum type=\"\"/><encrypt type=\"\"/>")),
         Kind::InvalidArgument, "stoi"},
        {"encoded size above 32 bits",
         Delta(Section("copy-section", "encoded-size=\"4294967296\" old-name=\"gone\"", plainChildren)), Kind::Narrowing, ""},
        {"encoded size one byte off",
         Delta(Section("copy-section", "encoded-size=\"" + std::to_string(gone.size() + 1) + "\" old-name=\"gone\"",
                       plainChildren)),
         Kind::Runtime, "Error: encoded data is " + std::to_string(gone.size()) + "; expected " + std::to_string(gone.size() + 1)},
        {"copy of a missing section", Delta(Section("copy-section", goneSize + " old-name=\"absent\"", plainChildren)),
         Kind::Runtime, "Cannot copy section: missing"},
        {"patch of a missing section",
         Delta(Section("patch-section", goneSize + " old-name=\"absent\" patch=\"p\"", plainChildren)), Kind::Runtime,
         "Cannot patch section: missing"},
        {"keyed section without a cert section",
         Delta(Section("copy-section", goneSize + " old-name=\"gone\"",
                       "<checksum type=\"\"/><encrypt type=\"43414532\"><key>00</key></encrypt>")),
         Kind::Runtime, "unrecognized delta instruction '': cannot apply delta"},
        {"emit of a missing zip entry", Delta(Section("emit-section", goneSize + " src=\"absent\"", plainChildren)),
         Kind::Runtime, "ZipReader::Entry: error opening file in zip: End of list (-100)"},
        {"patch that is not bsdiff",
         Delta(Section("patch-section", goneSize + " old-name=\"gone\" patch=\"garbage\"", plainChildren)), Kind::Runtime,
         deltaName + ": failed integrity check"},
    };
    // Every zip also holds a "garbage" entry, used as the patch in the last case.
    std::vector<std::map<std::string, std::string>> zipContents;
    for (const auto& testCase : cases)
    {
        zipContents.push_back({{"delta.xml", testCase.xml}, {"garbage", "not a patch"}});
    }
    // All case zips are written in a single script run.
    const auto zips = fixture.Zips(zipContents);

    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        try
        {
            ApplyTarvtainerDelta(fixture.OldContainer(), zips[i], deltaName);
            // Reached only if the delta was applied without throwing.
            ADD_FAILURE() << "no exception";
        }
        catch (const gsl::narrowing_error&)
        {
            EXPECT_EQ(cases[i].kind, Kind::Narrowing);
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_EQ(cases[i].kind, Kind::InvalidArgument);
            EXPECT_EQ(e.what(), cases[i].message);
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ(cases[i].kind, Kind::Runtime);
            EXPECT_EQ(e.what(), cases[i].message);
        }
    }
}

TEST(TarvtainerDelta, ChecksumIsCopiedUncheckedAndAPatchZipWithoutDescriptionFails)
{
    const DeltaFixture& fixture = Shared();
    const std::string gone = fixture.OldPlain("gone");
    // A checksum that is not the checksum of anything.
    const std::string xml = Delta(Section("copy-section", "encoded-size=\"" + std::to_string(gone.size()) + "\" old-name=\"gone\"",
                                          "<checksum type=\"53484132\">0badc0de</checksum><encrypt type=\"\"/>"));
    // The second zip holds the same XML under a name other than delta.xml.
    const auto zips = fixture.Zips({{{"delta.xml", xml}}, {{"other.xml", xml}}});

    const auto rebuilt = Tarvtainer::Parse(ApplyTarvtainerDelta(fixture.OldContainer(), zips[0], deltaName));

    ASSERT_EQ(rebuilt.Entries().size(), 1U);
    // The checksum is written as given, though it matches no data.
    EXPECT_EQ(rebuilt.Entries()[0].checksum.bytes, tarvlib::crypto::HexDecode("0badc0de"));
    EXPECT_EQ(std::string(rebuilt.Entries()[0].checksum.tag.data(), 4), "SHA2");
    // Without a delta.xml entry, applying the zip throws.
    EXPECT_THROW(ApplyTarvtainerDelta(fixture.OldContainer(), zips[1], deltaName), std::runtime_error);
}
