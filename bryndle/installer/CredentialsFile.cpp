/*
 * Reads the installer's credentials file, one line of at most 4095 characters at a time, and gives
 * each line to applyLine. applyLine splits a line at its first '=' and keeps the URL or parses a
 * relay list. parseMessageRelayList applies splitOnDelimiter in layers: ';' between entries, ','
 * between fields, ':' between address and port. It then sorts the relays by priority.
 * keyHoldingLineBreak looks at the parsed relays afterwards, so the caller can refuse a file
 * before any of its values is used.
 */
#include "bryndle/installer/CredentialsFile.h"

#include "bryndle/installer/ConsoleOutput.h"

#include "Common/UtilityImpl/StringUtils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace Installer
{
    namespace
    {
        // fgets keeps one byte for the NUL, so each read returns at most 4095 characters.
        constexpr std::size_t LineBufferSize = 4096;

        struct FileCloser
        {
            void operator()(std::FILE* file) const { std::fclose(file); }
        };

        // Lines without '=' and lines with unknown keys are skipped silently. For example,
        // "URL=abc\r\n" gives the key "URL" and the value "abc".
        void applyLine(const std::string& line, Credentials& credentials)
        {
            const auto equals = line.find('=');
            if (equals == std::string::npos)
            {
                return;
            }
            const auto key = line.substr(0, equals);
            auto value = line.substr(equals + 1);
            // Drops the line feed that fgets keeps. With no line feed (a last line, or the cut
            // part of a long line), find gives npos and the whole value stays.
            value = value.substr(0, value.find('\n'));
            // Files saved on another system end their lines with CR LF.
            if (!value.empty() && value.back() == '\r')
            {
                value.pop_back();
            }
            if (key == "URL")
            {
                credentials.url = value;
            }
            else if (key == "MESSAGE_RELAYS")
            {
                credentials.messageRelays = parseMessageRelayList(value);
            }
            else if (key == "UPDATE_CACHES")
            {
                credentials.updateCaches = parseMessageRelayList(value);
            }
        }
    } // namespace

    std::optional<Credentials> readCredentialsFile(const std::string& path)
    {
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
        if (!file)
        {
            return std::nullopt;
        }
        Credentials credentials;
        char buffer[LineBufferSize];
        while (std::fgets(buffer, sizeof buffer, file.get()) != nullptr)
        {
            // strlen stops at the first NUL, so anything after a NUL byte in a line is not seen.
            applyLine(std::string(buffer, std::strlen(buffer)), credentials);
        }
        return credentials;
    }

    std::optional<std::string> keyHoldingLineBreak(const Credentials& credentials)
    {
        const auto anyHoldsLineBreak = [](const std::vector<Common::PXR::MessageRelay>& relays) {
            return std::any_of(relays.begin(), relays.end(), [](const auto& relay) {
                using Common::StringUtils::holdsLineBreak;
                // Checks the address, port and id of each relay; the two members left empty by the
                // parser are not checked.
                return holdsLineBreak(relay.address) || holdsLineBreak(relay.port) || holdsLineBreak(relay.id);
            });
        };
        // MESSAGE_RELAYS is checked first, so it is the key reported when both lists hold a line
        // break.
        if (anyHoldsLineBreak(credentials.messageRelays))
        {
            return "MESSAGE_RELAYS";
        }
        if (anyHoldsLineBreak(credentials.updateCaches))
        {
            return "UPDATE_CACHES";
        }
        return std::nullopt;
    }

    // Erases one character past each match. For example, "a;;b;" gives "a", "", "b" and leaves the
    // text empty.
    std::vector<std::string> splitOnDelimiter(std::string& text, const std::string& delimiter)
    {
        std::vector<std::string> pieces;
        while (!text.empty())
        {
            const auto position = text.find(delimiter);
            if (position == std::string::npos)
            {
                pieces.push_back(text);
                text.clear();
                break;
            }
            pieces.push_back(text.substr(0, position));
            text.erase(0, position + 1);
        }
        return pieces;
    }

    std::vector<Common::PXR::MessageRelay> parseMessageRelayList(const std::string& value)
    {
        std::vector<Common::PXR::MessageRelay> relays;
        std::string rest = value;
        // entry is a copy because splitOnDelimiter empties its argument. wholeEntry keeps the text
        // for the error message.
        for (auto entry : splitOnDelimiter(rest, ";"))
        {
            const std::string wholeEntry = entry;
            const auto fields = splitOnDelimiter(entry, ",");
            // For example, "host:8080,2,r1" gives three fields, while "host:8080,2" gives two and
            // is dropped.
            if (fields.size() != 3)
            {
                printError("Malformed proxy,priority,id: " + wholeEntry);
                continue;
            }
            std::string addressField = fields[0];
            const auto addressAndPort = splitOnDelimiter(addressField, ":");
            // Anything with more than one ':', such as an address that itself holds colons, gives
            // more than two pieces and is dropped.
            if (addressAndPort.size() != 2)
            {
                printError("Malformed address:port: " + fields[0]);
                continue;
            }
            // stringToInt returns the value together with an error text; a non-empty error means
            // the text was not a number.
            auto [priority, error] = Common::StringUtils::stringToInt(fields[1]);
            if (!error.empty())
            {
                printError("Malformed priority (" + fields[1] + ") for proxy defaulting to 1");
                priority = 1;
            }
            relays.push_back(Common::PXR::MessageRelay{ addressAndPort[0], addressAndPort[1], "", "", priority, fields[2] });
        }
        // Relays with equal priority keep their order from the file. For example, A(2), B(1), C(2)
        // becomes B, A, C.
        std::stable_sort(relays.begin(), relays.end(), [](const auto& a, const auto& b) { return a.priority < b.priority; });
        return relays;
    }
} // namespace Installer
