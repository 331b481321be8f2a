#include "Common/Policy/PolicyLogText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace Common::Policy
{
    namespace
    {
        constexpr std::string_view Mask = "***";

        bool namesSecret(const std::string& memberName)
        {
            std::string lower(memberName);
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            constexpr std::array<std::string_view, 3> secretWords{"credential", "password", "secret"};
            return std::any_of(secretWords.begin(), secretWords.end(),
                               [&lower](std::string_view word) { return lower.find(word) != std::string::npos; });
        }

        nlohmann::json masked(const nlohmann::json& value)
        {
            if (value.is_string())
            {
                return maskUrlCredentials(value.get_ref<const std::string&>());
            }
            if (value.is_array())
            {
                nlohmann::json copy = nlohmann::json::array();
                for (const auto& entry : value)
                {
                    copy.push_back(masked(entry));
                }
                return copy;
            }
            if (value.is_object())
            {
                nlohmann::json copy = nlohmann::json::object();
                for (const auto& [name, member] : value.items())
                {
                    copy[name] = namesSecret(name) ? nlohmann::json(Mask) : masked(member);
                }
                return copy;
            }
            return value;
        }
    } // namespace

    std::string maskUrlCredentials(const std::string& text)
    {
        const auto schemeEnd = text.find("://");
        const std::size_t authorityStart = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
        const auto authorityEnd = text.find_first_of("/?#", authorityStart);
        const auto at = text.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd);
        if (at == std::string::npos || at < authorityStart)
        {
            return text;
        }
        return text.substr(0, authorityStart) + std::string(Mask) + text.substr(at);
    }

    std::string maskedJsonForLog(const nlohmann::json& value)
    {
        return masked(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
} // namespace Common::Policy
