#pragma once

#include "Common/Hostname/HostnameValidate.h"
#include "Common/Policy/PolicyLogger.h"
#include "Common/Redaction/UrlRedaction.h"
#include "Common/UtilityImpl/StringUtils.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>

namespace Common::Policy
{
    inline constexpr std::string_view HttpsScheme = "https://";

    // A URL of the policy is "[https://]host[:port]": the host must pass the host-name check
    // and the port, when given, must be decimal digits. No other scheme is recognised, and a
    // path fails the check. Logs the reason (WARN, without user information) when it fails.
    inline bool validateUrl(const std::string& url)
    {
        std::string rest = url.rfind(HttpsScheme, 0) == 0 ? url.substr(HttpsScheme.size()) : url;
        const auto parts = Common::StringUtils::splitString(rest, ":");
        if (parts.size() > 2)
        {
            POLICY_WARN("Malformed url '" << Common::Redaction::redactUrl(rest) << "' in policy");
            return false;
        }
        if (parts.size() == 2)
        {
            const std::string& port = parts[1];
            if (port.empty() || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            {
                POLICY_WARN("Invalid url '" << Common::Redaction::redactUrl(rest) << "' port is not a number in policy");
                return false;
            }
        }
        try
        {
            tarvlib::hostname::validate(parts[0]);
        }
        catch (const std::runtime_error& e)
        {
            POLICY_WARN("Invalid host '" << Common::Redaction::redactUrl(parts[0]) << "' in policy: " << e.what());
            return false;
        }
        return true;
    }

    // Puts "https://" in front of the URL unless it already begins with exactly that.
    inline void prefixHttps(std::string& url)
    {
        if (url.rfind(HttpsScheme, 0) != 0)
        {
            url.insert(0, HttpsScheme);
        }
    }
} // namespace Common::Policy
