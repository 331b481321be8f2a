#pragma once

#include "Common/PXR/ConnectionMethod.h"
#include "Common/PXR/Proxy.h"
#include "Common/Result/Result.h"

#include <optional>
#include <string>

namespace Common::ProxyUtils
{
    // The current proxy file records the route the management connection found last (written
    // by the installer's connection evaluation, read by the downloader and the installer). It
    // is one JSON object, written atomically with mode 0640:
    //   {"type": "direct"}
    //   {"type": "proxy" | "messageRelay", "address": "<host or scheme://host>", "port": "<port or empty>",
    //    "credentials": "<obfuscateProxyCreds(user, password), or empty without credentials>",
    //    "priority": <relay priority>, "id": "<relay id>"}
    // Credentials are never stored in clear.

    // What getCurrentProxy gives: the proxy address for an HTTP client ("address:port", the
    // address alone without a port; empty for a direct route or no file) and the credentials
    // still obfuscated (empty when there are none), for deobfuscateProxyCreds.
    struct CurrentProxy
    {
        std::string address;
        std::string obfuscatedCredentials;
    };

    // The proxy or relay of the current proxy file (path manager's current proxy file, or the
    // path given). No file gives an empty address. Throws ProxyFileException for a file that
    // is not in the format and Common::FileSystem::IFileSystemException when it cannot be read.
    CurrentProxy getCurrentProxy();
    CurrentProxy getCurrentProxy(const std::string& currentProxyFile);

    // The stored connection method with its credentials deobfuscated into the record. Never a
    // proxy or relay method without its record: a missing, unreadable or corrupt file gives
    // an error text.
    Common::Result<Common::PXR::ConnectionMethod, std::string> getCurrentProductConnectionMethod();
    Common::Result<Common::PXR::ConnectionMethod, std::string> getCurrentProductConnectionMethod(
        const std::string& currentProxyFile);

    // Persists the method (credentials obfuscated), creating the file's folder when missing.
    // The no-path form writes the path manager's current proxy file through its temporary
    // directory; the other makes its temporary file beside the target. Throws Common::FileSystem::IFileSystemException when the write fails,
    // ProxyFileException for a proxy or relay method without its record, and
    // Common::Obfuscation::IObfuscationException for a user name that cannot be stored.
    void writeCurrentProxyFile(const Common::PXR::ConnectionMethod& method);
    void writeCurrentProxyFile(const Common::PXR::ConnectionMethod& method, const std::string& currentProxyFile);
    void writeCurrentProxyFile(
        const Common::PXR::ConnectionMethod& method,
        const std::string& currentProxyFile,
        const std::string& temporaryDirectory);

    // The proxy given at installation: the first line of the saved proxy file (path manager's,
    // or the path given), blanks removed, read with proxyFromString
    // ("http://user:password@host:port" and the like; credentials in clear, as that file holds
    // them). No file, an empty first line or a text that is not a proxy gives nothing.
    std::optional<Common::PXR::Proxy> readInstallerProxy();
    std::optional<Common::PXR::Proxy> readInstallerProxy(const std::string& savedProxyFile);
} // namespace Common::ProxyUtils
