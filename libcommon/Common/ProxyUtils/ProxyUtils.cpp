#include "Common/ProxyUtils/ProxyUtils.h"

#include "Common/UtilityImpl/StringUtils.h"
#include "Common/Hostname/HostnameValidate.h"
#include "Common/Obfuscation/IObfuscationException.h"
#include "Common/ObfuscationImpl/Obfuscate.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace Common::ProxyUtils
{
    using Common::PXR::Proxy;

    namespace
    {
        std::string trimBlanks(const std::string& text)
        {
            return Common::StringUtils::trim(text, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
        }

        std::string lower(std::string text)
        {
            std::transform(text.begin(), text.end(), text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return text;
        }

        bool isValidPort(const std::string& port)
        {
            if (port.empty() || port.size() > 5 ||
                !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
            {
                return false;
            }
            const int value = std::stoi(port);
            return value >= 1 && value <= 65535;
        }

        bool isValidHost(const std::string& host)
        {
            if (host.size() > 2 && host.front() == '[' && host.back() == ']')
            {
                return std::all_of(host.begin() + 1, host.end() - 1,
                                   [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
            }
            try
            {
                tarvlib::hostname::validate(host);
                return true;
            }
            catch (const std::runtime_error&)
            {
                return false;
            }
        }

        // Splits "host:port" or "[v6]:port" into its two parts; false when malformed.
        bool splitHostAndPort(const std::string& text, std::string& host, std::string& port)
        {
            std::size_t hostEnd = 0;
            if (!text.empty() && text.front() == '[')
            {
                hostEnd = text.find(']');
                if (hostEnd == std::string::npos)
                {
                    return false;
                }
                ++hostEnd;
            }
            else
            {
                hostEnd = text.find(':');
                if (hostEnd != std::string::npos && text.find(':', hostEnd + 1) != std::string::npos)
                {
                    return false;
                }
                hostEnd = hostEnd == std::string::npos ? text.size() : hostEnd;
            }
            host = text.substr(0, hostEnd);
            if (hostEnd == text.size())
            {
                port.clear();
                return true;
            }
            if (text[hostEnd] != ':')
            {
                return false;
            }
            port = text.substr(hostEnd + 1);
            return isValidPort(port);
        }
    } // namespace

    std::optional<Proxy> proxyFromString(const std::string& text)
    {
        std::string rest = trimBlanks(text);
        std::string scheme;
        if (const auto separator = rest.find("://"); separator != std::string::npos)
        {
            scheme = lower(rest.substr(0, separator));
            if (scheme != "http" && scheme != "https")
            {
                return std::nullopt;
            }
            scheme += "://";
            rest = rest.substr(separator + 3);
        }
        while (!rest.empty() && rest.back() == '/')
        {
            rest.pop_back();
        }
        Proxy proxy;
        if (const auto at = rest.rfind('@'); at != std::string::npos)
        {
            const std::string userInfo = rest.substr(0, at);
            const auto colon = userInfo.find(':');
            proxy.username = userInfo.substr(0, colon);
            proxy.password = colon == std::string::npos ? std::string() : userInfo.substr(colon + 1);
            rest = rest.substr(at + 1);
        }
        if (rest.find('/') != std::string::npos || !splitHostAndPort(rest, proxy.address, proxy.port) ||
            !isValidHost(proxy.address))
        {
            return std::nullopt;
        }
        proxy.address = scheme + proxy.address;
        return proxy;
    }

    std::string obfuscateProxyCreds(const std::string& username, const std::string& password)
    {
        if (username.find(':') != std::string::npos)
        {
            throw Common::Obfuscation::IObfuscationException(TARVEX_LOCATION, "A proxy user name cannot contain ':'");
        }
        return Common::ObfuscationImpl::QOBObfuscate(username + ":" + password);
    }

    DeobfuscatedCredentials deobfuscateProxyCreds(const std::string& obfuscated)
    {
        const std::string clear = Common::ObfuscationImpl::QOBDeobfuscate(obfuscated);
        const auto colon = clear.find(':');
        if (colon == std::string::npos)
        {
            throw Common::Obfuscation::IObfuscationException(TARVEX_LOCATION,
                                                             "Deobfuscated proxy credentials are not in user:password form");
        }
        return DeobfuscatedCredentials{clear.substr(colon + 1), clear.substr(0, colon)};
    }
} // namespace Common::ProxyUtils
