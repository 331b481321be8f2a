/*
 * Checks how readCredentialsFile turns a KEY=value file into a URL and two relay lists, how
 * parseMessageRelayList and splitOnDelimiter break up a relay value, and how keyHoldingLineBreak
 * names a relay key whose value still holds a carriage return. Each file test writes its content
 * into a fresh TempDir file and reads it back. The relay-list tests capture standard output, where
 * malformed entries are reported.
 */
#include "bryndle/installer/CredentialsFile.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace
{
    using Common::PXR::MessageRelay;
    using Installer::parseMessageRelayList;
    using Installer::readCredentialsFile;

    // Builds the relay a parsed entry must equal: the two string fields between port and priority
    // stay empty, since "address:port,priority,id" carries nothing for them.
    MessageRelay relay(std::string address, std::string port, std::int32_t priority, std::string id)
    {
        return MessageRelay{ std::move(address), std::move(port), "", "", priority, std::move(id) };
    }

    TEST(CredentialsFileTest, ReadsTheKnownKeysLineByLine)
    {
        TestSupport::TempDir dir;
        struct Case
        {
            std::string content;
            std::string url;
            std::vector<MessageRelay> relays;
        };
        // A key counts only at the start of a line, in upper case, with no spaces around "=". One
        // carriage return before a line end is dropped, so "\r\r\n" keeps one. A later line of the
        // same key replaces the earlier value rather than adding to it, and a last line without a
        // newline is still read.
        const std::vector<Case> cases{
            { "URL=https://c/a?x=1\n", "https://c/a?x=1", {} },
            { " URL=https://c\n", "", {} },
            { "URL = https://c\n", "", {} },
            { "url=https://c\n", "", {} },
            // Saved on another system: the carriage return of each line end goes.
            { "URL=https://c\r\nMESSAGE_RELAYS=r:1,1,relay-1\r\n", "https://c", { relay("r", "1", 1, "relay-1") } },
            { "URL=https://c\r\r\n", "https://c\r", {} },
            { "URL=https://a\nURL=https://b", "https://b", {} },
            { "no equals sign\nOTHER=1\nURL=\n", "", {} },
            { "MESSAGE_RELAYS=a:1,1,A\nMESSAGE_RELAYS=b:2,2,B\n", "", { relay("b", "2", 2, "B") } },
        };
        for (const auto& c : cases)
        {
            const auto credentials = readCredentialsFile(dir.writeFile("credentials", c.content));
            ASSERT_TRUE(credentials.has_value());
            EXPECT_EQ(credentials->url, c.url) << c.content;
            EXPECT_EQ(credentials->messageRelays, c.relays) << c.content;
        }
        // A file that cannot be opened gives no value, not empty credentials.
        EXPECT_FALSE(readCredentialsFile(dir / "missing").has_value());
    }

    TEST(CredentialsFileTest, RelaysThatStillHoldALineBreakAreNamed)
    {
        TestSupport::TempDir dir;
        const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
            { "URL=https://c\r\nMESSAGE_RELAYS=r:1,1,R\r\nUPDATE_CACHES=u:2,1,U\r\n", std::nullopt },
            // The URL is only contacted, never written.
            { "URL=https://c\rx\n", std::nullopt },
            { "MESSAGE_RELAYS=r:1,1,re\rlay\n", "MESSAGE_RELAYS" },
            { "MESSAGE_RELAYS=r\r:1,1,R\n", "MESSAGE_RELAYS" },
            { "UPDATE_CACHES=u:2\r,1,U\r\n", "UPDATE_CACHES" },
        };
        for (const auto& [content, key] : cases)
        {
            const auto credentials = readCredentialsFile(dir.writeFile("credentials", content));
            ASSERT_TRUE(credentials.has_value());
            // The key named is the relay key whose parsed entry keeps a carriage return in its
            // address, port or id.
            EXPECT_EQ(Installer::keyHoldingLineBreak(*credentials), key) << content;
        }
    }

    TEST(CredentialsFileTest, LongLinesAreReadIn4095CharacterPieces)
    {
        TestSupport::TempDir dir;
        // The first piece fills the buffer; the rest, "URL=https://tail", is a line of its own.
        const std::string filler(4095, 'x');
        auto credentials = readCredentialsFile(dir.writeFile("a", filler + "URL=https://tail\nUPDATE_CACHES=c:8,1,C\n"));
        ASSERT_TRUE(credentials);
        EXPECT_EQ(credentials->url, "https://tail");
        // The line after the split piece is still read whole, so the cut does not swallow the next
        // key.
        EXPECT_EQ(credentials->updateCaches, std::vector<MessageRelay>{ relay("c", "8", 1, "C") });

        // A value that crosses the limit is cut there.
        const std::string longUrl = "https://" + std::string(5000, 'u');
        credentials = readCredentialsFile(dir.writeFile("b", "URL=" + longUrl));
        ASSERT_TRUE(credentials);
        // Worked case: "URL=" plus 5008 characters is cut after 4095, so the URL keeps 4091 of
        // them. The remaining 917 'u' characters form a line with no "=", which is ignored and
        // does not overwrite the URL.
        EXPECT_EQ(credentials->url, longUrl.substr(0, 4095 - 4));
    }

    TEST(CredentialsFileTest, RelayListIsStableSortedAndReportsMalformedEntries)
    {
        struct Case
        {
            std::string value;
            std::vector<MessageRelay> relays;
            std::string printed;
        };
        // Entries are "address:port,priority,id" separated by ";" and come back sorted by
        // ascending priority, with equal priorities in input order. A priority keeps its leading
        // digits ("7x" gives 7), and one without digits defaults to 1 with a printed error. Any
        // other malformed entry is printed and dropped, while the rest of the list is still
        // parsed.
        const std::vector<Case> cases{
            { "a:1,2,A;b:2,1,B", { relay("b", "2", 1, "B"), relay("a", "1", 2, "A") }, "" },
            { "a:1,1,A;b:2,1,B;", { relay("a", "1", 1, "A"), relay("b", "2", 1, "B") }, "" },
            { "a:1,7x,A", { relay("a", "1", 7, "A") }, "" },
            { "a:1,x,A", { relay("a", "1", 1, "A") }, "ERROR: Malformed priority (x) for proxy defaulting to 1\n" },
            { "a,1,A", {}, "ERROR: Malformed address:port: a\n" },
            { "a:1:2,1,A", {}, "ERROR: Malformed address:port: a:1:2\n" },
            // A trailing ":" gives a single piece: an empty port cannot come from this list.
            { "a:,1,A", {}, "ERROR: Malformed address:port: a:\n" },
            { "a:1,1", {}, "ERROR: Malformed proxy,priority,id: a:1,1\n" },
            // A trailing "," adds no empty id.
            { "a:1,1,", {}, "ERROR: Malformed proxy,priority,id: a:1,1,\n" },
            { ";;", {}, "ERROR: Malformed proxy,priority,id: \nERROR: Malformed proxy,priority,id: \n" },
            { "", {}, "" },
        };
        for (const auto& c : cases)
        {
            ::testing::internal::CaptureStdout();
            const auto relays = parseMessageRelayList(c.value);
            const auto printed = ::testing::internal::GetCapturedStdout();
            EXPECT_EQ(relays, c.relays) << c.value;
            EXPECT_EQ(printed, c.printed) << c.value;
        }
    }

    // splitOnDelimiter takes the text by reference and leaves it empty. A leading delimiter yields
    // an empty first piece, while a trailing one adds no empty last piece.
    TEST(CredentialsFileTest, SplitOnDelimiterConsumesTheText)
    {
        const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
            { "", {} }, { "a", { "a" } }, { "a;", { "a" } }, { ";a", { "", "a" } }, { "a;;b", { "a", "", "b" } },
        };
        for (const auto& [input, expected] : cases)
        {
            std::string text = input;
            EXPECT_EQ(Installer::splitOnDelimiter(text, ";"), expected) << input;
            EXPECT_TRUE(text.empty());
        }
    }
} // namespace
