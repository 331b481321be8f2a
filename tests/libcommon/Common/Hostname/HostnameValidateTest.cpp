/*
 * validate accepts dotted host names whose labels hold letters, digits and inner hyphens, up to 63
 * characters each, as well as IPv4 addresses. It throws std::runtime_error with a non-empty
 * message for empty or edge-dotted names, bad characters, ports, paths, user parts, IPv6 forms, a
 * 64-character label and a 254-character name.
 */
#include "Common/Hostname/HostnameValidate.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(HostnameValidate, AcceptsHostNamesAndIPv4RejectsEverythingElse)
{
    for (const std::string& host : std::vector<std::string>{"localhost", "cdn.tarvex.com", "a", "10.0.0.1", "xn--bcher-kva.example",
                                   "UPPER.Case-1.example", std::string(63, 'a') + ".b"})
    {
        EXPECT_NO_THROW(tarvlib::hostname::validate(host)) << host;
    }
    for (const std::string& host : std::vector<std::string>{"", ".", "a..b", ".a", "a.", "-a", "a-", "a_b", "a b", "host:443", "host/path",
                                   "user@host", "::1", "[::1]", std::string(64, 'a'), std::string(254, 'a')})
    {
        try
        {
            tarvlib::hostname::validate(host);
            // Reached only if validate did not throw, naming the host it let through.
            ADD_FAILURE() << "accepted '" << host << "'";
        }
        catch (const std::runtime_error& e)
        {
            // Only a non-empty message is required; its wording is not pinned.
            EXPECT_NE(std::string(e.what()), "") << host;
        }
    }
}
