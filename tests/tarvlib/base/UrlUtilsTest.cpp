#include "tarvlib/base/UrlUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using tarvlib::vesk3::JoinUrl;
using tarvlib::vesk3::StripUrlScheme;

TEST(UrlUtils, StripUrlScheme)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://h/repo", "h/repo"},
        {"http://h:8080/", "h:8080/"},
        {"file:/var/repo", "/var/repo"},
        {"HTTPS://h", "HTTPS://h"},
        {"h/repo", "h/repo"},
        {"http://", ""},
        {"http:/h", "http:/h"},
    };
    for (const auto& [url, expected] : cases)
    {
        EXPECT_EQ(StripUrlScheme(url), expected) << url;
    }
}

TEST(UrlUtils, JoinUrlPutsExactlyOneSlashBetween)
{
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"https://h/repo/", "/suite", "https://h/repo/suite"},
        {"https://h/repo", "suite/", "https://h/repo/suite"},
        {"https://h/repo///", "///a/b//", "https://h/repo/a/b"},
        {"https://h/repo//", "", "https://h/repo"},
        {"https://h/repo", "///", "https://h/repo"},
        {"", "suite", "/suite"},
    };
    for (const auto& [a, b, expected] : cases)
    {
        EXPECT_EQ(JoinUrl(a, b), expected) << a << " + " << b;
    }
    EXPECT_EQ(JoinUrl("https://h/", "/dir/", "/file"), "https://h/dir/file");
}
