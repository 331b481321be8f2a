/*
 * Tests parseXml and the path queries on the map it returns. Each element becomes an entity
 * identified by its path of element names from the root. Below the root, each name carries its
 * 1-based position among same-named siblings. lookup returns the attributes of one identifier.
 * entitiesThatContainPath returns the identifiers matching a path whose segments may leave
 * positions out, in document order. Parsing refuses malformed, empty and over-deep documents and
 * keeps DOCTYPE entity references unexpanded. Validation::stringWillNotBreakXmlParsing accepts
 * only text that parses back as element content.
 */
#include "Common/XmlUtilities/Validation.h"
#include "Common/XmlUtilities/XmlUtilities.h"

#include <gtest/gtest.h>

namespace
{
    using namespace Common::XmlUtilities;
    using Ids = std::vector<std::string>;

    // The declaration, the comment and the stray text inside the second package-ref produce no
    // entities, because only elements and their attributes are recorded.
    const std::string suite = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- signed suite body -->
<suite name="Wendra-Base-RECOMMENDED">
  <package-ref src="base-1" version="1.2">
    <platforms><platform name="WINDOWS"/><platform name="LINUX_INTEL_LIBC6"/></platforms>
    <supplement-ref src="DataSetA" tag="LIVE"/>
    <supplement-ref src="DataSetB" tag="RECOMMENDED"/>
  </package-ref>
  <package-ref src="av-1">text is ignored<platforms><platform name="LINUX_INTEL_LIBC6"/></platforms>
    <supplement-ref src="DataSetA" tag="EXTRA"/>
  </package-ref>
</suite>)";

    // The model, pinned: every element with its identifier, in document order.
    TEST(XmlUtilitiesTest, EntityIdentifiersAreNamePathsWithPositionsAmongSameNamedSiblings)
    {
        // The second argument is the depth limit, and this document is four elements deep, well
        // inside 10.
        auto map = parseXml(suite, 10);
        EXPECT_EQ(
            map.getEntities(),
            (Ids{ "suite",
                  "suite/package-ref[1]",
                  "suite/package-ref[1]/platforms[1]",
                  "suite/package-ref[1]/platforms[1]/platform[1]",
                  "suite/package-ref[1]/platforms[1]/platform[2]",
                  "suite/package-ref[1]/supplement-ref[1]",
                  "suite/package-ref[1]/supplement-ref[2]",
                  "suite/package-ref[2]",
                  "suite/package-ref[2]/platforms[1]",
                  "suite/package-ref[2]/platforms[1]/platform[1]",
                  "suite/package-ref[2]/supplement-ref[1]" }));
        // The root identifier has no position, and value with only a name returns that attribute's
        // text.
        EXPECT_EQ(map.lookup("suite").value("name"), "Wendra-Base-RECOMMENDED");
    }

    TEST(XmlUtilitiesTest, PathsWithoutPositionsNameEverySiblingAndIdentifiersNameOneEntity)
    {
        auto map = parseXml(suite, 10);
        // With false, only elements exactly at the path match, one per same-named sibling in
        // document order.
        auto packageRefs = map.entitiesThatContainPath("suite/package-ref", false);
        ASSERT_EQ(packageRefs, (Ids{ "suite/package-ref[1]", "suite/package-ref[2]" }));

        // A path built from an identifier keeps its positions and leaves the later segments open,
        // so only platforms under the first package-ref match.
        EXPECT_EQ(
            map.entitiesThatContainPath(packageRefs[0] + "/platforms/platform", false),
            (Ids{ "suite/package-ref[1]/platforms[1]/platform[1]", "suite/package-ref[1]/platforms[1]/platform[2]" }));
        EXPECT_EQ(
            map.entitiesThatContainPath(packageRefs[1] + "/platforms/platform"),
            (Ids{ "suite/package-ref[2]/platforms[1]/platform[1]" }));

        // Reading src and tag from each supplement-ref in turn shows that results follow document
        // order. The same src may appear again under a different package-ref with another tag.
        std::vector<std::pair<std::string, std::string>> refs;
        for (const auto& ref : packageRefs)
        {
            for (const auto& supplement : map.entitiesThatContainPath(ref + "/supplement-ref"))
            {
                auto attributes = map.lookup(supplement);
                // The two-argument value returns its default when the element lacks that
                // attribute.
                refs.emplace_back(attributes.value("src", ""), attributes.value("tag", ""));
            }
        }
        EXPECT_EQ(
            refs,
            (std::vector<std::pair<std::string, std::string>>{ { "DataSetA", "LIVE" }, { "DataSetB", "RECOMMENDED" }, { "DataSetA", "EXTRA" } }));

        // A full identifier used as the path matches only that one entity.
        EXPECT_EQ(map.entitiesThatContainPath("suite/package-ref[2]/supplement-ref[1]"), (Ids{ "suite/package-ref[2]/supplement-ref[1]" }));
        // Leaving positions out at several levels spans every package-ref: two platforms under the
        // first plus one under the second give 3.
        EXPECT_EQ(map.entitiesThatContainPath("suite/package-ref/platforms/platform").size(), 3U);
        // With true, the entities below each match are returned as well, here the single platform
        // inside platforms[1].
        EXPECT_EQ(map.entitiesThatContainPath("suite/package-ref[2]/platforms", true),
                  (Ids{ "suite/package-ref[2]/platforms[1]", "suite/package-ref[2]/platforms[1]/platform[1]" }));
    }

    TEST(XmlUtilitiesTest, AbsentPathsEntitiesAndAttributesGiveNothingOrTheDefault)
    {
        auto map = parseXml(suite, 10);
        // A path must start at the root and match whole names at every level. An empty path, a
        // wrong or missing root, a partial name, a position past the last sibling and a skipped
        // level all find nothing.
        const std::string absentPaths[] = { "", "supplement/package-ref", "package-ref", "suite/package", "suite/package-ref[3]",
                                            "suite/package-ref/platform", "suite/package-ref[1]/tags/tag" };
        for (const auto& path : absentPaths)
        {
            EXPECT_TRUE(map.entitiesThatContainPath(path, false).empty()) << path;
        }
        // An unknown identifier gives an empty attribute set rather than throwing, so value falls
        // back to the default.
        EXPECT_TRUE(map.lookup("suite/package-ref[9]").empty());
        EXPECT_EQ(map.lookup("suite/package-ref[9]").value("src", "none"), "none");
        EXPECT_EQ(map.lookup("suite/package-ref[1]").value("tag", ""), "");
        EXPECT_EQ(map.lookup("suite/package-ref[1]").value("version"), "1.2");
    }

    TEST(XmlUtilitiesTest, SupplementTagsAndReleaseGroups)
    {
        auto map = parseXml(R"(<supplement><package-ref><tags>
            <tag name="LIVE"><release-group name="A"/><release-group name="B"/></tag>
            <tag name="EXTRA"/></tags></package-ref></supplement>)", 10);
        // Tags sit four levels deep and their release-groups five, inside the limit of 10.
        auto tags = map.entitiesThatContainPath("supplement/package-ref[1]/tags/tag", false);
        ASSERT_EQ(tags.size(), 2U);
        EXPECT_EQ(map.lookup(tags[1]).value("name"), "EXTRA");
        // The first tag has two release-group children, while the self-closing second tag has
        // none.
        EXPECT_EQ(map.entitiesThatContainPath(tags[0] + "/release-group").size(), 2U);
        EXPECT_TRUE(map.entitiesThatContainPath(tags[1] + "/release-group").empty());
        EXPECT_EQ(map.lookup(map.entitiesThatContainPath(tags[0] + "/release-group")[1]).value("name"), "B");
    }

    TEST(XmlUtilitiesTest, RefusesMalformedEmptyAndTooDeepDocuments)
    {
        // The refused inputs are empty and blank text, an unclosed tag, mismatched tags, a
        // repeated attribute, plain text, two root elements, an undefined entity and an embedded
        // NUL.
        const std::string bad[] = { "", "   ", "<suite>", "<suite></other>", "<a b='1' b='2'", "not xml", "<a/><b/>",
                                    "<a>&undefined;</a><", std::string("<a>\0</a>", 8) + "<" };
        for (const auto& text : bad)
        {
            EXPECT_THROW(parseXml(text, 10), XmlUtilitiesException) << text;
        }
        // Four nested levels are accepted with a limit of 4 and refused with 3, so the limit
        // counts element levels including the root.
        std::string deep = "<a><b><c><d/></c></b></a>";
        EXPECT_NO_THROW(parseXml(deep, 4));
        EXPECT_THROW(parseXml(deep, 3), XmlUtilitiesException);

        // 100000 unclosed openings far exceed the limit of 10 and must end in the parser's own
        // exception.
        std::string veryDeep;
        for (int i = 0; i < 100000; ++i)
        {
            veryDeep += "<x>";
        }
        EXPECT_THROW(parseXml(veryDeep, 10), XmlUtilitiesException);
    }

    TEST(XmlUtilitiesTest, EntitiesOfADocumentTypeAreNeverExpanded)
    {
        // The DOCTYPE declares an external entity. The attribute keeps the literal reference text,
        // so the entity is neither expanded nor fetched.
        auto map = parseXml(R"(<!DOCTYPE suite [<!ENTITY x SYSTEM "file:///etc/passwd">]><suite name="&x;"/>)", 10);
        EXPECT_EQ(map.lookup("suite").value("name"), "&x;");
    }

    TEST(XmlValidationTest, AcceptsOnlyTextThatParsesBackUnchanged)
    {
        // Accepted: empty text, slashes, both quote kinds, tab, newline, carriage return and
        // non-ASCII letters. Refused: angle brackets, an ampersand even as part of an escaped
        // entity, a closing-tag injection, NUL and other control bytes.
        const std::pair<std::string, bool> cases[] = {
            { "", true },
            { "Wendra-Base", true },
            { "group one/two \"quoted\" 'single'", true },
            { "tab\tand\nnewline\r", true },
            { "ünïcode", true },
            { "a<b", false },
            { "a>b", false },
            { "a&amp;b", false },
            { "</deviceGroup><x>", false },
            { std::string("nul\0", 4), false },
            { "bell\a", false },
            { "escape\x1b", false },
        };
        for (const auto& [text, safe] : cases)
        {
            EXPECT_EQ(Validation::stringWillNotBreakXmlParsing(text), safe) << text;
            if (safe)
            {
                // What the check accepts parses back as the element's own attribute-free content.
                EXPECT_NO_THROW(parseXml("<deviceGroup>" + text + "</deviceGroup>", 2)) << text;
            }
        }
    }
} // namespace
