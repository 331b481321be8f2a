#include "Common/Policy/UpdateSettings.h"

#include "Common/ObfuscationImpl/Obfuscate.h"

#include <algorithm>
#include <cstdlib>

namespace Common::Policy
{
    namespace
    {
        // An unset variable and one set to empty text both yield empty text, so callers treat them
        // alike.
        std::string environment(const char* name)
        {
            const char* value = std::getenv(name);
            return value == nullptr ? std::string() : std::string(value);
        }
    } // namespace

    void UpdateSettings::setPolicyProxy(const Common::PXR::Proxy& proxy)
    {
        // Address "proxy.local" with port "8080" gives "proxy.local:8080"; an empty port leaves
        // the address as it is.
        const std::string address = proxy.port.empty() ? proxy.address : proxy.address + ":" + proxy.port;
        if (proxy.password.empty())
        {
            policyProxy = PolicyProxy(address, ProxyCredentials(proxy.username, "", ""));
            return;
        }
        policyProxy = PolicyProxy(
            address, ProxyCredentials(proxy.username, Common::ObfuscationImpl::QOBObfuscate(proxy.password),
                                      ProxyCredentials::ObfuscatedType));
    }

    std::string UpdateSettings::DefaultTarvexKovUrl()
    {
        const std::string configured = environment("TARVEX_DEFAULT_KOV_URL");
        return configured.empty() ? "https://kov.tarvex.com/v1" : configured;
    }

    std::vector<std::string> UpdateSettings::DefaultTarvexCDNUrls()
    {
        const std::string configured = environment("TARVEX_DEFAULT_CDN_URLS");
        if (configured.empty())
        {
            return {"https://cdn1.tarvex.com/update", "https://cdn2.tarvex.com/update"};
        }
        std::vector<std::string> urls;
        std::size_t start = 0;
        // After a trailing comma, start equals the size and substr yields empty text, which is
        // skipped. For example, "a,,b," gives {"a","b"}, and "," gives an empty list rather than
        // the defaults.
        while (start <= configured.size())
        {
            const auto comma = configured.find(',', start);
            const auto url = configured.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (!url.empty())
            {
                urls.push_back(url);
            }
            if (comma == std::string::npos)
            {
                break;
            }
            start = comma + 1;
        }
        return urls;
    }

    bool UpdateSettings::verifySettingsAreValid()
    {
        const bool nowhereToDownloadFrom = tarvexCdnURLs.empty() && updateCache.empty();
        const bool kovUrlNotHttps = !tarvexKovURL.empty() && tarvexKovURL.rfind("https://", 0) != 0;
        const bool noPrimaryProduct = primarySubscription.rigidName.empty();
        const bool emptyInstallArgument =
            std::any_of(installArguments.begin(), installArguments.end(), [](const std::string& a) { return a.empty(); });
        const bool valid = !(nowhereToDownloadFrom || kovUrlNotHttps || noPrimaryProduct || emptyInstallArgument);
        // Changing members later does not reset this state, so isVerified still reports the last
        // verdict until verification runs again.
        verificationState = valid ? VALID : INVALID;
        return valid;
    }
} // namespace Common::Policy
