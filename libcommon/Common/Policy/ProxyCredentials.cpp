#include "Common/Policy/ProxyCredentials.h"

#include "Common/ObfuscationImpl/Obfuscate.h"

namespace Common::Policy
{
    ProxyCredentials::ProxyCredentials(const std::string& username, const std::string& password, std::string proxyType) :
        username_(username), password_(password), proxyType_(std::move(proxyType))
    {
    }

    std::string ProxyCredentials::getDeobfuscatedPassword() const
    {
        if (proxyType_.empty())
        {
            return password_;
        }
        return Common::ObfuscationImpl::QOBDeobfuscate(password_);
    }
} // namespace Common::Policy
