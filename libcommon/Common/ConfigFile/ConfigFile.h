#pragma once

#include "Common/FileSystem/IFileSystem.h"

#include <cstdint>
#include <map>
#include <string>

namespace Common::ConfigFile
{
    // A key=value configuration file, read once when the object is made.
    //
    // Lines: "KEY=VALUE", spaces and tabs around key and value are ignored; empty lines,
    // lines starting with '#' and lines without '=' are skipped; of a repeated key the last
    // line counts. A value that does not parse as the type asked for gives the default,
    // with a WARN record on the "ConfigFile" logger.
    class ConfigFile
    {
    public:
        // Reads the file through the file system; its exceptions pass out. With
        // ignoreMissingFile a missing file reads as an empty one; without, it throws
        // IFileNotFoundException.
        ConfigFile(const Common::FileSystem::IFileSystem* fileSystem, const std::string& path, bool ignoreMissingFile);

        // A decimal number of 0 to 4294967295, without a sign.
        std::uint32_t getUnsignedInt(const std::string& key, std::uint32_t defaultValue) const;
        // A decimal number of 0 to 18446744073709551615, without a sign.
        std::uint64_t getUnsignedLong(const std::string& key, std::uint64_t defaultValue) const;
        // "true" or "false" in any case, or "1" or "0".
        bool getBoolean(const std::string& key, bool defaultValue) const;

    private:
        const std::string* find(const std::string& key) const;
        template<typename Number>
        Number getNumber(const std::string& key, Number defaultValue) const;

        std::string path_;
        std::map<std::string, std::string> values_;
    };
} // namespace Common::ConfigFile
