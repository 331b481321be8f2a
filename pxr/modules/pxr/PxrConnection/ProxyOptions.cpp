/*
 * Derives connection settings from configuration text: an ordered single-pass string replacement,
 * used to strip the management path from the console URL, and the proxy built from the "proxy",
 * "proxyUsername" and "proxyPassword" options.
 */
#include "pxr/PxrConnection/ProxyOptions.h"

#include "Common/ProxyUtils/ProxyUtils.h"

namespace pxr::PxrConnection
{
    std::string replaceInOrder(const std::string& text, const std::vector<std::pair<std::string, std::string>>& pairs)
    {
        std::string result;
        std::size_t position = 0;
        for (const auto& [pattern, replacement] : pairs)
        {
            if (pattern.empty())
            {
                result += replacement;
                continue;
            }
            // Each search starts after the previous match, so pairs must follow the order of their
            // patterns in the text. For "a/tarvex/management/ep/b", the one pair of
            // stripManagementPath matches at 1: "a" is copied, the 21 pattern characters are
            // dropped, and "/b" is appended at the end, giving "a/b".
            const auto found = text.find(pattern, position);
            if (found == std::string::npos)
            {
                break;
            }
            result.append(text, position, found - position);
            result += replacement;
            position = found + pattern.size();
        }
        // The text after the last match is copied unchanged, and so is the rest of the text from
        // the read position when a pattern was not found.
        result.append(text, position, std::string::npos);
        return result;
    }

    std::string stripManagementPath(const std::string& url)
    {
        return replaceInOrder(url, { { "/tarvex/management/ep", "" } });
    }

    std::optional<Common::PXR::Proxy> getProxyFromOptions(const ConfigOptions& options)
    {
        const auto proxyText = options.config.find("proxy");
        if (proxyText == options.config.end())
        {
            return std::nullopt;
        }
        auto proxy = Common::ProxyUtils::proxyFromString(proxyText->second);
        if (!proxy)
        {
            return std::nullopt;
        }
        // Credentials from the options are used only when the proxy text gave neither part and
        // both options are set. A text that has only one part keeps it.
        if (proxy->username.empty() && proxy->password.empty() && options.hasValue("proxyUsername") &&
            options.hasValue("proxyPassword"))
        {
            proxy->username = options.config.at("proxyUsername");
            proxy->password = options.config.at("proxyPassword");
        }
        return proxy;
    }
} // namespace pxr::PxrConnection
