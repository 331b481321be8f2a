/*
 * Exercises SaveConfig and LoadConfig on a Config held in a temporary directory. Saving writes a
 * fixed, indented XML layout with sets and maps in sorted order and text escaped, and leaves the
 * file with mode 0600. Loading gives back an equal Config and tolerates element order, unknown
 * elements and duplicates. It reports missing files, bad XML and a wrong root element with fixed
 * messages. A failed save leaves no temporary file and keeps whatever was at the target.
 */
#include "tarvlib/vesk3/ConfigDocument.h"

#include "tests/support/TempDir.h"

#include "tests/support/ErrorText.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tarvlib::vesk3;
namespace fs = std::filesystem;

namespace
{
    // Writes the XML to config.xml in dir and loads it through the returned path.
    Config Load(const TestSupport::TempDir& dir, const std::string& xml)
    {
        return LoadConfig(dir.writeFile("config.xml", xml));
    }

    // Returns the what() text of the exception LoadConfig throws for the given path.
    std::string LoadError(const fs::path& path)
    {
        return TestSupport::ErrorText([&] { LoadConfig(path); });
    }
} // namespace

TEST(ConfigDocumentTest, FullConfigSavesInItsFixedLayoutAndLoadsBack)
{
    TestSupport::TempDir dir;
    Config config;
    config.fixedVersionToken = "fvt";
    config.suites = {"b", "a"};
    config.releaseGroups = {"GA"};
    config.error = "e & <x>";
    config.reason = "r";
    config.code = "7";
    config.platform = "linux";
    config.platformDetails = PlatformDetails{"8", ""};
    config.features = {"CORE"};
    // The sets and the map are given out of order on purpose; the expected text shows them written
    // sorted.
    config.packageThumbprints = {{"p2", "t2"}, {"p1", "t1"}};

    const fs::path path = dir.path() / "config.xml";
    SaveConfig(config, path);
    EXPECT_EQ(dir.readFile("config.xml"), R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<config>
  <fixed-version-token>fvt</fixed-version-token>
  <suites>
    <suite ref="a" />
    <suite ref="b" />
  </suites>
  <release-groups>
    <release-group name="GA" />
  </release-groups>
  <error>e &amp; &lt;x&gt;</error>
  <reason>r</reason>
  <code>7</code>
  <platform>linux</platform>
  <platform-details>
    <version>8</version>
  </platform-details>
  <features>
    <feature name="CORE" />
  </features>
  <package-thumbprints>
    <package name="p1" thumbprint="t1" />
    <package name="p2" thumbprint="t2" />
  </package-thumbprints>
</config>
)");
    EXPECT_EQ(LoadConfig(path), config);
    struct stat status{};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // Only the permission bits are compared, and the saved file is readable and writable by its
    // owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(ConfigDocumentTest, EmptyPartsRoundTrip)
{
    TestSupport::TempDir dir;
    const fs::path path = dir.path() / "config.xml";

    // Config{} writes just an empty <config /> root; yet it loads back with platform set to the
    // empty text, so the reloaded value is compared with expected rather than Config{}.
    SaveConfig(Config{}, path);
    EXPECT_EQ(dir.readFile("config.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<config />\n");
    Config expected;
    expected.platform = "";
    EXPECT_EQ(LoadConfig(path), expected) << "a missing platform loads as the empty text";

    Config emptyTexts;
    emptyTexts.platform = "";
    emptyTexts.platformDetails = PlatformDetails{};
    SaveConfig(emptyTexts, path);
    // An empty platform is still written as an element with empty text, and empty details as a
    // self-closing element, so both load back present but empty.
    EXPECT_NE(dir.readFile("config.xml").find("<platform></platform>\n  <platform-details />"), std::string::npos);
    EXPECT_EQ(LoadConfig(path), emptyTexts);
}

TEST(ConfigDocumentTest, LoadingIgnoresOrderUnknownsAndDuplicates)
{
    TestSupport::TempDir dir;
    const Config config = Load(dir, R"(<config>
        <package-thumbprints><package name="p" thumbprint="t1"/><package name="p" thumbprint="t2"/><package/></package-thumbprints>
        <unknown><suite ref="ignored"/></unknown>
        <features><feature name="F"/><feature/></features>
        <platform-details><distro>rhel</distro></platform-details>
        <suites><suite ref="s"/><suite ref="s"/></suites>
        <code><![CDATA[42]]></code>
        <error><b>x</b></error>
      </config>)");
    // For a repeated name the last thumbprint wins (t2), and a package with no attributes becomes
    // an empty name mapped to an empty thumbprint.
    EXPECT_EQ(config.packageThumbprints, (std::map<std::string, std::string>{{"", ""}, {"p", "t2"}}));
    EXPECT_EQ(config.features, (std::set<std::string>{"", "F"}));
    EXPECT_EQ(config.platformDetails, (PlatformDetails{"", "rhel"}));
    EXPECT_EQ(config.suites, std::set<std::string>{"s"});
    EXPECT_EQ(config.code, "42");
    // An element holding only a child element, not text, loads as empty text, while CDATA content
    // loads as plain text.
    EXPECT_EQ(config.error, "");
    EXPECT_EQ(config.platform, "");
}

TEST(ConfigDocumentTest, LoadErrors)
{
    TestSupport::TempDir dir;
    EXPECT_EQ(LoadError(dir.path() / "missing.xml"), "Cannot load config: File was not found");
    EXPECT_EQ(LoadError(dir.writeFile("bad.xml", "<config><a></config>")),
              "Cannot load config: Start-end tags mismatch");
    EXPECT_EQ(LoadError(dir.writeFile("other.xml", "<configs/>")), "Malformed config: root element is not <config>");
}

TEST(ConfigDocumentTest, FailedSaveKeepsTheOldFile)
{
    TestSupport::TempDir dir;
    // A missing parent directory makes the save fail with runtime_error.
    EXPECT_THROW(SaveConfig(Config{}, dir.path() / "missing" / "config.xml"), std::runtime_error);

    // The target is a non-empty directory: every rename fails and the temporary file goes.
    fs::create_directories(dir.path() / "config.xml" / "keep");
    EXPECT_THROW(SaveConfig(Config{}, dir.path() / "config.xml"), std::system_error);
    EXPECT_TRUE(fs::is_directory(dir.path() / "config.xml" / "keep"));
    // Only the config.xml directory remains, so the temporary file from the failed save was
    // removed.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}
