#pragma once

#include "Common/PXR/MessageRelay.h"

#include <optional>
#include <string>
#include <vector>

namespace Installer
{
    // What the installer's credentials file holds: key=value lines, the key everything before
    // the first "=", the value everything after it up to the line feed, less the carriage
    // return of a CR LF line end (nothing else trimmed). Known keys, matched exactly: URL,
    // MESSAGE_RELAYS, UPDATE_CACHES; the last occurrence of a key wins. Lines are read 4095
    // characters at a time, so the rest of a longer line is read as a line of its own.
    struct Credentials
    {
        std::string url;
        std::vector<Common::PXR::MessageRelay> messageRelays;
        std::vector<Common::PXR::MessageRelay> updateCaches;
    };

    // Nothing when the file cannot be opened.
    std::optional<Credentials> readCredentialsFile(const std::string& path);

    // MESSAGE_RELAYS or UPDATE_CACHES when one of their relays still holds a line break (a
    // carriage return inside a line), which the relay options file cannot hold; nothing when
    // every relay can be written.
    std::optional<std::string> keyHoldingLineBreak(const Credentials& credentials);

    // "address:port,priority,id;..." as relays stable-sorted by priority, smallest first.
    // Malformed entries are reported with printError and dropped; an unreadable priority is
    // reported and taken as 1.
    std::vector<Common::PXR::MessageRelay> parseMessageRelayList(const std::string& value);

    // Cuts text at each delimiter character: an empty text gives no piece, a trailing
    // delimiter no empty last piece, a leading or doubled one an empty piece. The text is
    // consumed (left empty).
    std::vector<std::string> splitOnDelimiter(std::string& text, const std::string& delimiter);
} // namespace Installer
