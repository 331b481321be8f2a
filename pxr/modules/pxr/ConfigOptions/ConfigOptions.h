#pragma once

#include "Common/Exceptions/IException.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/PXR/MessageRelay.h"
#include "Common/UtilityImpl/StringUtils.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

// The registration option record: what the installer gathers from its command line, its
// environment and the console's replies, and what the protocol client, the policy code and the
// configuration object read and fill. A plain value, copied and moved freely.
struct ConfigOptions
{
    // In the order the installer sorted them.
    std::vector<Common::PXR::MessageRelay> messageRelays;
    // Option key to value, in byte-wise ascending key order. Reading an absent key with
    // operator[] creates it with an empty value.
    std::map<std::string, std::string> config;

    // True when the key is present with a non-empty value. Never throws.
    bool hasValue(const std::string& key) const
    {
        const auto entry = config.find(key);
        return entry != config.end() && !entry->second.empty();
    }

    // The first key, in key order, whose key or non-empty value holds a line break: a
    // key=value file cannot carry it (it would add keys of its own). Nothing when every entry
    // can be written.
    std::optional<std::string> keyHoldingLineBreak() const
    {
        for (const auto& [key, value] : config)
        {
            if (!value.empty() &&
                (Common::StringUtils::holdsLineBreak(key) || Common::StringUtils::holdsLineBreak(value)))
            {
                return key;
            }
        }
        return std::nullopt;
    }

    // The file's whole content: "key=value\n" for every entry with a non-empty value, in key
    // order; options without a non-empty value give the empty text. An entry holding a line
    // break throws Common::Exceptions::IException naming the key and the file (the path, for
    // the message only), never the value.
    std::string fileContent(const std::string& path) const
    {
        if (const auto key = keyHoldingLineBreak())
        {
            throw Common::Exceptions::IException(
                TARVEX_LOCATION, "Refusing to write option " + *key + " to " + path + ": it holds a line break");
        }
        std::string content;
        for (const auto& [key, value] : config)
        {
            if (!value.empty())
            {
                content.append(key).append("=").append(value).append("\n");
            }
        }
        return content;
    }

    // Writes fileContent as the whole content of the file. The options hold tokens, passwords
    // and the JWT, so the file replaces the old one atomically and is readable by its owner
    // only from the moment it exists. An entry holding a line break throws (see fileContent)
    // and writes nothing; a failed write throws Common::FileSystem::IFileSystemException.
    void writeToFile(const std::string& path) const
    {
        const auto content = fileContent(path);
        // No temporary directory: the temporary file is made beside the target.
        Common::FileSystem::fileSystem()->writeFileAtomically(path, Common::FileSystem::FileContent(content), "", 0600);
    }

    bool operator==(const ConfigOptions&) const = default;
};
