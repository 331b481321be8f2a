/*
 * Parses a key=value file into a sorted map once, in the constructor, and answers typed lookups
 * from that map. getUnsignedInt and getUnsignedLong share the getNumber template, which is built
 * on std::from_chars; getBoolean matches the value in lower case against four words. Each getter
 * returns the caller's default both for an absent key and, after a WARN naming the file, for an
 * unparsable value.
 */
#include "Common/ConfigFile/ConfigFile.h"

#include "Common/UtilityImpl/StringUtils.h"
#include "Common/FileSystem/IFileNotFoundException.h"
#include "Common/Logging/LoggingMacros.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace Common::ConfigFile
{
    namespace
    {
        const log4cplus::Logger& logger()
        {
            static const log4cplus::Logger instance = Common::Logging::getLogger("ConfigFile");
            return instance;
        }

        std::string trimmed(const std::string& text)
        {
            // Only spaces and tabs count as blank; any other whitespace stays part of the key or
            // value.
            return Common::StringUtils::trim(text, [](char c) { return c == ' ' || c == '\t'; });
        }

        std::string lowerCase(std::string text)
        {
            // Goes through unsigned char so that bytes above 127 never reach tolower as negative
            // values.
            std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
            return text;
        }
    } // namespace

    ConfigFile::ConfigFile(
        const Common::FileSystem::IFileSystem* fileSystem, const std::string& path, bool ignoreMissingFile) :
        path_(path)
    {
        std::vector<std::string> lines;
        try
        {
            // A tolerated missing file leaves lines empty, so the object holds no keys; other
            // exceptions from readLines pass out.
            lines = fileSystem->readLines(path);
        }
        catch (const Common::FileSystem::IFileNotFoundException&)
        {
            if (!ignoreMissingFile)
            {
                throw;
            }
        }
        for (const auto& line : lines)
        {
            std::string content = trimmed(line);
            auto equals = content.find('=');
            // The line is trimmed before the checks, so an indented "# A=1" is still skipped as a
            // comment.
            if (content.empty() || content[0] == '#' || equals == std::string::npos)
            {
                continue;
            }
            // Only the first '=' splits: "URL=a=b" gives value "a=b". " = x" has an empty key and
            // is dropped, while "K=" stores an empty value.
            std::string key = trimmed(content.substr(0, equals));
            if (!key.empty())
            {
                values_[key] = trimmed(content.substr(equals + 1));
            }
        }
    }

    const std::string* ConfigFile::find(const std::string& key) const
    {
        auto found = values_.find(key);
        // The pointer stays valid for the object's lifetime, because the map never changes after
        // construction.
        return found == values_.end() ? nullptr : &found->second;
    }

    template<typename Number>
    Number ConfigFile::getNumber(const std::string& key, Number defaultValue) const
    {
        const std::string* text = find(key);
        if (text == nullptr)
        {
            return defaultValue;
        }
        Number value{};
        const char* end = text->data() + text->size();
        // For an unsigned type, from_chars accepts no sign or whitespace and reports overflow as
        // an error, so "4294967296" read with getUnsignedInt gives the default.
        auto [stop, error] = std::from_chars(text->data(), end, value);
        // stop != end rejects trailing text: "10s" parses 10 but still yields the default.
        if (text->empty() || error != std::errc() || stop != end)
        {
            LOGWARN(logger(), "Invalid number for " << key << " in " << path_ << ": '" << *text << "', using " << defaultValue);
            return defaultValue;
        }
        return value;
    }

    std::uint32_t ConfigFile::getUnsignedInt(const std::string& key, std::uint32_t defaultValue) const
    {
        return getNumber(key, defaultValue);
    }

    std::uint64_t ConfigFile::getUnsignedLong(const std::string& key, std::uint64_t defaultValue) const
    {
        return getNumber(key, defaultValue);
    }

    bool ConfigFile::getBoolean(const std::string& key, bool defaultValue) const
    {
        const std::string* text = find(key);
        if (text == nullptr)
        {
            return defaultValue;
        }
        std::string value = lowerCase(*text);
        // Lowercasing makes "TRUE" count as true, while "yes" or "on" fall through to the warning.
        if (value == "true" || value == "1")
        {
            return true;
        }
        if (value == "false" || value == "0")
        {
            return false;
        }
        LOGWARN(logger(), "Invalid boolean for " << key << " in " << path_ << ": '" << *text << "', using "
                                                 << (defaultValue ? "true" : "false"));
        return defaultValue;
    }
} // namespace Common::ConfigFile
