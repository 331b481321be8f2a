/*
 * Checks the XML escaping helpers and the UTF-8 cut against fixed inputs and their expected
 * outputs.
 */
#include "cpxrrouter/XmlText.h"

#include <gtest/gtest.h>

TEST(XmlText, EscapesMarkupDropsForbiddenControlsAndReplacesBadUtf8)
{
    struct Case
    {
        std::string text, content, attribute;
    };
    // Each case gives one input with its expected element-content and attribute forms, which
    // differ only in that the attribute form also escapes the double quote; tab, LF and CR
    // survive, other low control bytes are dropped, and each rejected byte becomes one replacement
    // sequence.
    for (const auto& c : std::vector<Case>{
             { "plain text 1.0/x_y", "plain text 1.0/x_y", "plain text 1.0/x_y" },
             { "a<b>&\"c'", "a&lt;b&gt;&amp;\"c'", "a&lt;b&gt;&amp;&quot;c'" },
             { "t\tn\nr\r\x01\x1f", "t\tn\nr\r", "t\tn\nr\r" },
             { "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
               "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80" },
             { "\xFF\xC3", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD\xEF\xBF\xBD" },
             { "\xC0\xAF\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
               "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" },
         })
    {
        EXPECT_EQ(PXR::escapeXmlText(c.text), c.content) << c.text;
        EXPECT_EQ(PXR::escapeXmlAttribute(c.text), c.attribute) << c.text;
    }
}

TEST(XmlText, CutsOnACharacterBoundary)
{
    EXPECT_EQ(PXR::cutAtUtf8Boundary("abcdef", 3), "abc");
    EXPECT_EQ(PXR::cutAtUtf8Boundary("ab", 3), "ab");
    // The three-byte sequence would end past the limit of 3, so the cut falls before it rather
    // than splitting the character.
    EXPECT_EQ(PXR::cutAtUtf8Boundary("a\xE2\x82\xAC" "b", 3), "a");
    EXPECT_EQ(PXR::cutAtUtf8Boundary("a\xE2\x82\xAC" "b", 4), "a\xE2\x82\xAC");
}
