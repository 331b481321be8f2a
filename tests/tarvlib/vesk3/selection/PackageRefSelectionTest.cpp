/*
 * Tests for SelectPackageRefs. It filters each ref by platform, by features, and by tag and
 * release groups, and logs the first reason for dropping a ref at Debug level. It keeps one ref
 * per line id, the one with the highest version, orders the result by line id, and warns when a
 * line held several refs. When a tag is given the refs are treated as a supplement, and finding
 * nothing throws; with no tag they are treated as a suite, and finding nothing returns an empty
 * list. The helpers name each ref "pkg-" plus its src, so log text can be predicted from the src
 * alone.
 */
#include "tarvlib/vesk3/PackageRefSelection.h"

#include "tests/support/TarvlibLogCapture.h"
#include "tests/support/ErrorText.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tarvlib::vesk3;
using tarvlib::logging::LogLevel;
using testing::ElementsAre;

namespace
{
    // The line id falls back to src when none is given, so each ref is its own line unless the
    // caller groups it. Because of this, an empty line id can only be had by clearing the field
    // afterwards, which is what EmptyLineIdsCompeteAsOneLine does.
    PackageRef Ref(std::string src, std::string lineId = "", std::string version = "1")
    {
        PackageRef ref;
        ref.src = std::move(src);
        ref.name = "pkg-" + ref.src;
        ref.lineId = lineId.empty() ? ref.src : std::move(lineId);
        ref.version = std::move(version);
        return ref;
    }

    // Takes the ref by value and returns the changed copy, so calls can nest, as in the "first
    // reason only" case.
    PackageRef WithPlatforms(PackageRef ref, std::vector<std::string> platforms)
    {
        ref.platforms = std::move(platforms);
        return ref;
    }

    PackageRef WithFeatures(PackageRef ref, std::vector<std::string> features)
    {
        ref.features = std::move(features);
        return ref;
    }

    PackageRef WithTags(PackageRef ref, std::vector<PackageRefTag> tags)
    {
        ref.tags = std::move(tags);
        return ref;
    }

    // Collects src values in the order returned, so ElementsAre also checks the ordering
    // SelectPackageRefs produces.
    std::vector<std::string> Sources(const std::vector<PackageRef>& refs)
    {
        std::vector<std::string> sources;
        for (const auto& ref : refs)
        {
            sources.push_back(ref.src);
        }
        return sources;
    }

    // Release groups default to empty; the "no release groups in config" case shows that an empty
    // set skips the tag's group check.
    Config ConfigWith(std::set<std::string> features, std::set<std::string> releaseGroups = {})
    {
        Config config;
        config.features = std::move(features);
        config.releaseGroups = std::move(releaseGroups);
        return config;
    }
} // namespace

TEST(PackageRefSelectionTest, FiltersOnPlatformFeaturesAndTag)
{
    // A platform of nullopt skips the platform check, and a tag of nullopt selects the ref as a
    // suite member, so tags are ignored.
    struct Case
    {
        std::string name;
        PackageRef ref;
        std::optional<std::string> platform;
        Config config;
        std::optional<std::string> tag;
        // The reason text is expected inside "Excluding package-ref a (...)".
        const char* excludedFor; // null: the ref passes
    };
    const std::vector<Case> cases{
        {"other platform", WithPlatforms(Ref("a"), {"windows"}), "linux", {}, {}, "incompatible platform"},
        {"listed platform", WithPlatforms(Ref("a"), {"windows", "linux"}), "linux", {}, {}, nullptr},
        {"no platforms", Ref("a"), "linux", {}, {}, nullptr},
        {"no platform given", WithPlatforms(Ref("a"), {"windows"}), std::nullopt, {}, {}, nullptr},
        {"one matching feature", WithFeatures(Ref("a"), {"extra", "core"}), {}, ConfigWith({"core"}), {}, nullptr},
        {"no matching feature", WithFeatures(Ref("a"), {"extra"}), {}, ConfigWith({"core"}), {}, "no matching features"},
        {"config without features", WithFeatures(Ref("a"), {"extra"}), {}, {}, {}, nullptr},
        {"release group differs", WithTags(Ref("a"), {{"recommended", {"A"}}}), {}, ConfigWith({}, {"B"}),
         "recommended", "different tag"},
        {"no release groups in config", WithTags(Ref("a"), {{"recommended", {"A"}}}), {}, {}, "recommended", nullptr},
        {"tag without release groups", WithTags(Ref("a"), {{"recommended", {}}}), {}, ConfigWith({}, {"B"}),
         "recommended", nullptr},
        {"only the first entry counts", WithTags(Ref("a"), {{"recommended", {"A"}}, {"recommended", {"B"}}}), {},
         ConfigWith({}, {"B"}), "recommended", "different tag"},
        {"tag not listed", WithTags(Ref("a"), {{"beta", {}}}), {}, {}, "recommended", "different tag"},
        {"no tags", Ref("a"), {}, ConfigWith({}, {"B"}), "recommended", nullptr},
        {"suite ignores tags", WithTags(Ref("a"), {{"beta", {"A"}}}), {}, ConfigWith({}, {"B"}), std::nullopt, nullptr},
        {"first reason only", WithFeatures(WithPlatforms(Ref("a"), {"windows"}), {"extra"}), "linux",
         ConfigWith({"core"}), {}, "incompatible platform"},
    };
    // Each case gets its own log capture, so messages from earlier cases cannot leak into the
    // ElementsAre checks.
    for (const auto& c : cases)
    {
        TestSupport::TarvlibLogCapture log;
        std::vector<PackageRef> chosen;
        // With a tag and nothing chosen, selection throws. The catch lets only such cases through,
        // leaves chosen empty, and the exclusion log is still checked below.
        try
        {
            chosen = SelectPackageRefs("doc", {c.ref}, c.platform, c.config, c.tag);
        }
        catch (const std::runtime_error&)
        {
            ASSERT_TRUE(c.tag && c.excludedFor) << c.name;
        }
        if (c.excludedFor)
        {
            EXPECT_TRUE(chosen.empty()) << c.name;
            EXPECT_THAT(log.messages(), ElementsAre(std::string("Excluding package-ref a (") + c.excludedFor + ")"))
                << c.name;
            // Exclusions log at Debug level; the multiple-version messages in the next test log at
            // Warning.
            EXPECT_EQ(log.records().at(0).level, LogLevel::Debug);
        }
        else
        {
            EXPECT_THAT(Sources(chosen), ElementsAre("a")) << c.name;
            EXPECT_TRUE(log.messages().empty()) << c.name;
        }
    }
}

// Versions compare component by component as numbers: 1.10 beats 1.2. For the tie between b2 and
// b3 at version 3, the earlier ref b2 is kept. Line a comes out before b even though b is listed
// first, and line c, with a single ref, logs no warning.
TEST(PackageRefSelectionTest, KeepsTheHighestVersionPerLineInLineOrder)
{
    TestSupport::TarvlibLogCapture log;
    const std::vector<PackageRef> refs{Ref("b1", "b", "2"), Ref("b2", "b", "3"), Ref("b3", "b", "3"),
                                       Ref("a1", "a", "1.2"), Ref("a2", "a", "1.10"), Ref("c", "c", "1")};
    // A suite name with no tag gives the prefix "in suite base" in the warnings.
    const auto chosen = SelectPackageRefs("base", refs, std::nullopt, Config{}, std::nullopt);
    EXPECT_THAT(Sources(chosen), ElementsAre("a2", "b2", "c"));
    EXPECT_THAT(log.messages(),
                ElementsAre("While searching for packages in suite base: found multiple packages pkg-a2 (line-id a): "
                            "chose highest version 1.10",
                            "While searching for packages in suite base: found multiple packages pkg-b2 (line-id b): "
                            "chose highest version 3"));
    EXPECT_EQ(log.records().at(0).level, LogLevel::Warning);
}

TEST(PackageRefSelectionTest, EmptyLineIdsCompeteAsOneLine)
{
    // Ref would put src into an empty line id, so both ids are cleared here. This makes the two
    // refs share the empty line id and compete, leaving y with version 2.
    PackageRef first = Ref("x", "", "1");
    PackageRef second = Ref("y", "", "2");
    first.lineId.clear();
    second.lineId.clear();
    TestSupport::TarvlibLogCapture log;
    EXPECT_THAT(Sources(SelectPackageRefs("sup", {first, second}, std::nullopt, Config{}, "rec")), ElementsAre("y"));
    // When a tag is given, the prefix reads "supplement sup tag='rec'" instead of "suite ...".
    EXPECT_THAT(log.messages(), ElementsAre("While searching for packages in supplement sup tag='rec': found multiple "
                                            "packages pkg-y (line-id ): chose highest version 2"));
}

// A supplement errors both on an empty input and when every ref is filtered out. A suite with no
// refs returns an empty list and does not throw.
TEST(PackageRefSelectionTest, ASupplementWithNothingChosenIsAnError)
{
    EXPECT_EQ(TestSupport::ErrorText([] { SelectPackageRefs("sup", {}, std::nullopt, Config{}, "rec"); }),
              "Sync error: while searching for packages in supplement sup for tag rec: no matching packages were found");
    EXPECT_EQ(TestSupport::ErrorText([] {
                  SelectPackageRefs("sup", {WithTags(Ref("a"), {{"beta", {}}})}, std::nullopt, Config{}, "rec");
              }),
              "Sync error: while searching for packages in supplement sup for tag rec: no matching packages were found");
    EXPECT_TRUE(SelectPackageRefs("suite", {}, std::nullopt, Config{}, std::nullopt).empty());
}
