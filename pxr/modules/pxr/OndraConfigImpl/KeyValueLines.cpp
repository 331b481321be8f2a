/*
 * Helpers for the key=value management files. writeKeyValueLine writes one line and refuses values
 * with line breaks. The extract wrappers look a key up in the file's already split lines and
 * convert its value. Each wrapper assigns target and returns true only on success. On an absent
 * key (DEBUG log) or an unconvertible value (WARN log) it returns false and leaves target
 * untouched, so callers can preset target to a default. The numeric wrappers build on
 * stringToIntLogError and stringToLongLogError, which return failedConversion when the conversion
 * reports an error.
 */
#include "pxr/OndraConfigImpl/KeyValueLines.h"

#include "pxr/OndraConfigImpl/KeyValueLineException.h"
#include "pxr/OndraConfigImpl/Logger.h"

#include "Common/Logging/LoggingMacros.h"
#include "Common/UtilityImpl/StringUtils.h"

#include <charconv>

namespace pxr::OndraConfigImpl
{
    namespace
    {
        // The value both conversion helpers return on error; the int and long wrappers compare
        // against it to decide failure.
        constexpr std::int32_t failedConversion = -1;
    }

    void writeKeyValueLine(std::ostream& content, const std::string& value, const std::string& key)
    {
        // A line break inside the value would end the line early and start a further key. The
        // thrown message carries only the key.
        if (Common::StringUtils::holdsLineBreak(value))
        {
            throw KeyValueLineException(TARVEX_LOCATION, "Refusing to write " + key + ": its value holds a line break");
        }
        // Empty values normally produce no line at all. The two keys below are the only ones
        // written when empty: PXRPassword with nothing after '=', and current_relay_id with the
        // text None.
        if (!value.empty())
        {
            content << key << '=' << value << '\n';
        }
        else if (key == "PXRPassword")
        {
            content << "PXRPassword=\n";
        }
        else if (key == "current_relay_id")
        {
            content << "current_relay_id=None\n";
        }
    }

    std::int32_t stringToIntLogError(const std::string& value, const std::string& name)
    {
        // The StringUtils error text is the failure signal; the number is used only when that text
        // is empty.
        const auto [number, error] = Common::StringUtils::stringToInt(value);
        if (!error.empty())
        {
            LOGWARN(getOndraConfigImplLogger(), name << " failed to convert '" << value << "'. " << error);
            return failedConversion;
        }
        return number;
    }

    std::int64_t stringToLongLogError(const std::string& value, const std::string& name)
    {
        const auto [number, error] = Common::StringUtils::stringToLong(value);
        if (!error.empty())
        {
            LOGWARN(getOndraConfigImplLogger(), name << "failed to convert  '" << value << "' " << error);
            return failedConversion;
        }
        return number;
    }

    bool extractValueFromIniContentWrapper(
        const std::vector<std::string>& lines, const std::string& key, std::string& target, const std::string& path)
    {
        // An absent key returns false without touching target.
        auto value = Common::StringUtils::extractValueFromIniContent(lines, key);
        if (!value)
        {
            LOGDEBUG(getOndraConfigImplLogger(), "Field " << key << " not currently present in " << path);
            return false;
        }
        target = std::move(*value);
        return true;
    }

    bool extractBoolValueFromIniContentWrapper(
        const std::vector<std::string>& lines, const std::string& key, bool& target, const std::string& path)
    {
        std::string value;
        if (!extractValueFromIniContentWrapper(lines, key, value, path))
        {
            return false;
        }
        // Only the exact lowercase texts count. "True", "1" or "yes" log a WARN, return false and
        // leave target as it was.
        if (value == "true" || value == "false")
        {
            target = value == "true";
            return true;
        }
        LOGWARN(getOndraConfigImplLogger(), "Failed to convert value to bool: " << value);
        return false;
    }

    bool extractIntValueFromIniContentWrapper(
        const std::vector<std::string>& lines, const std::string& key, std::int32_t& target, const std::string& path)
    {
        std::string value;
        if (!extractValueFromIniContentWrapper(lines, key, value, path))
        {
            return false;
        }
        const std::int32_t number = stringToIntLogError(value, key);
        if (number == failedConversion)
        {
            return false;
        }
        target = number;
        return true;
    }

    bool extractIntValueAsInt64FromIniContentWrapper(
        const std::vector<std::string>& lines, const std::string& key, std::int64_t& target, const std::string& path)
    {
        // The value goes through the 32-bit conversion and is widened only afterwards. It is
        // therefore accepted exactly when stringToInt accepts it.
        std::int32_t number = 0;
        if (!extractIntValueFromIniContentWrapper(lines, key, number, path))
        {
            return false;
        }
        target = number;
        return true;
    }

    bool extractLongValueFromIniContentWrapper(
        const std::vector<std::string>& lines, const std::string& key, std::int64_t& target, const std::string& path)
    {
        std::string value;
        if (!extractValueFromIniContentWrapper(lines, key, value, path))
        {
            return false;
        }
        const std::int64_t number = stringToLongLogError(value, key);
        if (number == failedConversion)
        {
            return false;
        }
        target = number;
        return true;
    }

    bool extractUnsignedLongValueFromIniContentWrapper(
        const std::vector<std::string>& lines, const std::string& key, std::uint64_t& target, const std::string& path)
    {
        std::string value;
        if (!extractValueFromIniContentWrapper(lines, key, value, path))
        {
            return false;
        }
        std::uint64_t unsignedNumber = 0;
        const char* end = value.data() + value.size();
        // from_chars into an unsigned type accepts only decimal digits, with no sign, and stop ==
        // end requires the digits to fill the whole value. So "18446744073709551615" is taken here
        // even though it exceeds the signed 64-bit range.
        const auto [stop, error] = std::from_chars(value.data(), end, unsignedNumber);
        if (!value.empty() && error == std::errc() && stop == end)
        {
            target = unsignedNumber;
            return true;
        }
        // Text that from_chars rejects or only partly consumes falls back to the signed 64-bit
        // conversion. A number that conversion yields is cast to unsigned.
        const std::int64_t number = stringToLongLogError(value, key);
        if (number == failedConversion)
        {
            return false;
        }
        target = static_cast<std::uint64_t>(number);
        return true;
    }
} // namespace pxr::OndraConfigImpl
