#pragma once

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
    // content of the file, through the process's file system (no owner, group or mode of its
    // own). Options without a non-empty value still give an empty file. Keys and values are
    // written as they are. A failed write throws Common::FileSystem::IFileSystemException.
    void writeToFile(const std::string& path) const
    {
        std::string content;
        for (const auto& [key, value] : config)
        {
            if (!value.empty())
            {
                content.append(key).append("=").append(value).append("\n");
            }
        }
        Common::FileSystem::fileSystem()->writeFile(path, content);
    }

    bool operator==(const ConfigOptions&) const = default;
};
