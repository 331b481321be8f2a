#pragma once

#include "Common/Exceptions/IException.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/PXR/MessageRelay.h"

#include <map>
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

    // Writes "key=value\n" for every entry with a non-empty value, in key order, as the whole
    // content of the file. Options without a non-empty value still give an empty file. The
    // options hold tokens, passwords and the JWT, so the file replaces the old one atomically
    // and is readable by its owner only from the moment it exists. A key or value holding a
    // line break (which would add keys of its own) throws Common::Exceptions::IException and
    // writes nothing; a failed write throws Common::FileSystem::IFileSystemException.
    void writeToFile(const std::string& path) const
    {
        std::string content;
        for (const auto& [key, value] : config)
        {
            if (value.empty())
            {
                continue;
            }
            if (key.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
            {
                throw Common::Exceptions::IException(
                    TARVEX_LOCATION, "Refusing to write option " + key + " to " + path + ": it holds a line break");
            }
            content.append(key).append("=").append(value).append("\n");
        }
        // No temporary directory: the temporary file is made beside the target.
        Common::FileSystem::fileSystem()->writeFileAtomically(path, Common::FileSystem::FileContent(content), "", 0600);
    }

    bool operator==(const ConfigOptions&) const = default;
};
