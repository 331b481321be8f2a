/*
 * Tests extractMessageRelays. The value is split at ';', empty entries are skipped, and each other
 * entry is read as address:port,priority,id into a MessageRelay carrying the given username and
 * password. An entry that breaks a rule is skipped and logs one WARN record naming the entry and
 * the reason. Each row pins the relays returned and the exact warning texts, in order.
 */
#include "OndraRegistration/MessageRelayExtractor.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace
{
    using Common::PXR::MessageRelay;

    // Only warnings from this logger are collected, so records from other loggers do not affect
    // the comparison.
    constexpr const char* Logger = "register_ondra";

    // Builds an expected relay with the same credentials that every table call passes in.
    MessageRelay relay(std::string address, std::string port, std::int32_t priority, std::string id)
    {
        return MessageRelay{ std::move(address), std::move(port), "user", "secret", priority, std::move(id) };
    }

    struct Case
    {
        std::string value;
        std::vector<MessageRelay> expected;
        std::vector<std::string> warnings; // whole WARN texts, in order
    };

    std::string formatWarning(const std::string& entry)
    {
        return "Ignoring message relay '" + entry + "' as it does not follow the <address:port,priority,id> format.";
    }
    std::string priorityWarning(const std::string& entry)
    {
        return "Ignoring message relay '" + entry + "' as it has non-integer priority.";
    }
    std::string addressWarning(const std::string& entry)
    {
        return "Ignoring message relay '" + entry + "' as its address has wrong format.";
    }

    TEST(MessageRelayExtractorTest, AcceptsWellFormedEntriesAndSkipsOthersWithTheirWarning)
    {
        // An entry needs exactly three comma-separated fields. A trailing or doubled ';' gives
        // empty entries that are skipped silently, but an empty id is kept. The priority takes a
        // leading integer, so "7x" reads as 7 and a minus sign works. A leading non-digit, or a
        // value past the int32 range, is refused. The address needs exactly one ':', but host and
        // port may each be empty. Duplicates are all kept, and spaces are never trimmed.
        const std::vector<Case> cases{
            { "", {}, {} },
            { "a:1,2,x;;b:2,1,y;", { relay("a", "1", 2, "x"), relay("b", "2", 1, "y") }, {} },
            { "a:1,2", {}, { formatWarning("a:1,2") } },
            { "a:1,2,x,y", {}, { formatWarning("a:1,2,x,y") } },
            { "a:1,2,", { relay("a", "1", 2, "") }, {} },
            { "a:1,7x,i", { relay("a", "1", 7, "i") }, {} },
            { "a:1,-3,i", { relay("a", "1", -3, "i") }, {} },
            { "a:1,x7,i", {}, { priorityWarning("a:1,x7,i") } },
            { "a:1,2147483648,i", {}, { priorityWarning("a:1,2147483648,i") } },
            // priority is checked before the address
            { "a,x,i", {}, { priorityWarning("a,x,i") } },
            { "a,1,i", {}, { addressWarning("a,1,i") } },
            { "a:1:2,1,i", {}, { addressWarning("a:1:2,1,i") } },
            { ":8080,1,i", { relay("", "8080", 1, "i") }, {} },
            { "host:,1,i", { relay("host", "", 1, "i") }, {} },
            { "a:1,1,i;a:1,1,i", { relay("a", "1", 1, "i"), relay("a", "1", 1, "i") }, {} },
            { " a:1 ,1,i", { relay(" a", "1 ", 1, "i") }, {} },
            { " bad entry ", {}, { formatWarning(" bad entry ") } },
        };
        for (const auto& c : cases)
        {
            // A fresh capture for each row keeps warnings from earlier rows out of this row's
            // comparison.
            TestSupport::LogCapture logs;
            EXPECT_EQ(OndraRegistration::extractMessageRelays(c.value, "user", "secret"), c.expected) << c.value;
            std::vector<std::string> warnings;
            for (const auto& record : logs.records())
            {
                if (record.logger == Logger && record.level == log4cplus::WARN_LOG_LEVEL)
                {
                    warnings.push_back(record.message);
                    // Each warning must be logged from extractMessageRelays in its own source
                    // file, as LogCapture records them.
                    EXPECT_EQ(record.function, "extractMessageRelays");
                    EXPECT_EQ(record.file, "pxr/modules/OndraRegistration/MessageRelayExtractor.cpp");
                }
            }
            // Comparing whole lists also catches extra, missing or reordered warnings.
            EXPECT_EQ(warnings, c.warnings) << c.value;
        }
    }

    TEST(MessageRelayExtractorTest, EveryRelayCarriesTheGivenCredentialsEvenWhenEmpty)
    {
        // Empty credentials are copied into every relay as given, not replaced or refused.
        const auto relays = OndraRegistration::extractMessageRelays("a:1,1,i;b:2,2,j", "", "");
        ASSERT_EQ(relays.size(), 2u);
        for (const auto& r : relays)
        {
            EXPECT_EQ(r.username, "");
            EXPECT_EQ(r.password, "");
        }
    }
} // namespace
