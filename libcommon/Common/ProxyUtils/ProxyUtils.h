#pragma once

#include "Common/PXR/ConnectionMethod.h"
#include "Common/PXR/Proxy.h"
#include "Common/Result/Result.h"

#include <optional>
#include <string>

namespace Common::ProxyUtils
{
    // Reads a proxy text: [http:// | https://][user[:password]@]host[:port][/]
    // where host is a host name, an IPv4 address or a bracketed IPv6 address and port is 1 to
    // 65535. The scheme, when given, stays part of the address ("http://host"); the brackets of
    // an IPv6 host too. Blanks around the text are ignored. Anything else (another scheme, a
    // path, an empty or non-numeric port, an invalid host) gives no proxy.
    std::optional<Common::PXR::Proxy> proxyFromString(const std::string& text);

    // Stored proxy credentials: "user:password" obfuscated with QOBObfuscate
    // (ObfuscationImpl/Obfuscate.h), so that QOBObfuscate("user:password") made elsewhere reads
    // back the same way. A user name cannot contain ':' (HTTP Basic forbids it too): that
    // throws Common::Obfuscation::IObfuscationException rather than store something that
    // would read back differently.
    std::string obfuscateProxyCreds(const std::string& username, const std::string& password);

    struct DeobfuscatedCredentials
    {
        std::string password;
        std::string username;
    };
    // The inverse of obfuscateProxyCreds: the text before the first ':' is the user name, the
    // rest the password. Throws Common::Obfuscation::IObfuscationException for a corrupt text.
    DeobfuscatedCredentials deobfuscateProxyCreds(const std::string& obfuscated);
} // namespace Common::ProxyUtils
