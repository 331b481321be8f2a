#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// The line format of the management configuration files: "key=value\n", nothing else (no
// blanks around "=", no quoting, comments or sections). Readers take the file's lines, read
// once by the caller, and the file's path for their log text; they never open files. A reader
// that returns false leaves its target as it was, so the caller's default stays in place.
// Readers log to the OndraConfigImpl logger and throw nothing of their own.
namespace pxr::OndraConfigImpl
{
    // Appends "key=value\n" to the content being assembled. An empty value writes no line,
    // except "PXRPassword=\n" and "current_relay_id=None\n". A value holding a carriage return
    // or a line feed throws KeyValueLineException and appends nothing: it would end the line
    // early and could add keys of its own.
    void writeKeyValueLine(std::ostream& content, const std::string& value, const std::string& key);

    // The value, or -1 after a WARN "<name> failed to convert '<value>'. <error>". A stored -1
    // cannot be told apart from a failure.
    std::int32_t stringToIntLogError(const std::string& value, const std::string& name);
    // The value, or -1 after a WARN "<name>failed to convert  '<value>' <error>".
    std::int64_t stringToLongLogError(const std::string& value, const std::string& name);

    // The value of the first line whose key part (blanks trimmed) is exactly the key, itself
    // trimmed; an empty value is stored too. Absent: DEBUG "Field <key> not currently present
    // in <path>", false.
    bool extractValueFromIniContentWrapper(
        const std::vector<std::string>& lines, const std::string& key, std::string& target, const std::string& path);
    // "true" or "false" exactly; another value logs WARN "Failed to convert value to bool: <value>".
    bool extractBoolValueFromIniContentWrapper(
        const std::vector<std::string>& lines, const std::string& key, bool& target, const std::string& path);
    // A 32-bit number through stringToIntLogError; -1 is never stored.
    bool extractIntValueFromIniContentWrapper(
        const std::vector<std::string>& lines, const std::string& key, std::int32_t& target, const std::string& path);
    // The 32-bit reader, sign-extended into a 64-bit target: only the 32-bit range is accepted.
    bool extractIntValueAsInt64FromIniContentWrapper(
        const std::vector<std::string>& lines, const std::string& key, std::int64_t& target, const std::string& path);
    // A 64-bit number through stringToLongLogError; -1 is never stored.
    bool extractLongValueFromIniContentWrapper(
        const std::vector<std::string>& lines, const std::string& key, std::int64_t& target, const std::string& path);
    // An unsigned 64-bit number: the plain decimal digits writers produce (up to
    // 18446744073709551615), or else the signed 64-bit reader's value with its bits kept, as
    // older files may hold it; -1 is never stored.
    bool extractUnsignedLongValueFromIniContentWrapper(
        const std::vector<std::string>& lines, const std::string& key, std::uint64_t& target, const std::string& path);
} // namespace pxr::OndraConfigImpl
