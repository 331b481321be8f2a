#include "Common/ProxyUtils/CurrentProxy.h"

#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/PathUtils.h"
#include "Common/Obfuscation/IObfuscationException.h"
#include "Common/ProxyUtils/ProxyFileException.h"
#include "Common/ProxyUtils/ProxyUtils.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace Common::ProxyUtils
{
    using Common::PXR::ConnectionMethod;
    using Common::PXR::MessageRelay;
    using Common::PXR::Proxy;
    using MethodResult = Common::Result<ConnectionMethod, std::string>;

    namespace
    {
        constexpr mode_t currentProxyFileMode = 0640;

        // The stored record, credentials still obfuscated.
        struct StoredRoute
        {
            std::string type;
            std::string address;
            std::string port;
            std::string credentials;
            std::int32_t priority = 0;
            std::string id;
        };

        std::string text(const nlohmann::json& document, const char* key)
        {
            const auto found = document.find(key);
            if (found == document.end())
            {
                return {};
            }
            if (!found->is_string())
            {
                throw ProxyFileException(TARVEX_LOCATION, std::string("Current proxy file: \"") + key + "\" is not a text");
            }
            return found->get<std::string>();
        }

        // Nothing when there is no file.
        std::optional<StoredRoute> readStoredRoute(const std::string& path)
        {
            auto* fileSystem = Common::FileSystem::fileSystem();
            if (!fileSystem->exists(path))
            {
                return std::nullopt;
            }
            const auto document = nlohmann::json::parse(fileSystem->readFile(path), nullptr, false);
            if (!document.is_object())
            {
                throw ProxyFileException(TARVEX_LOCATION, "Current proxy file is not a JSON object");
            }
            StoredRoute route{text(document, "type"), text(document, "address"), text(document, "port"),
                              text(document, "credentials"), 0, text(document, "id")};
            if (const auto priority = document.find("priority"); priority != document.end())
            {
                if (!priority->is_number_integer())
                {
                    throw ProxyFileException(TARVEX_LOCATION, "Current proxy file: \"priority\" is not an integer");
                }
                route.priority = priority->get<std::int32_t>();
            }
            if (route.type != "direct" && route.type != "proxy" && route.type != "messageRelay")
            {
                throw ProxyFileException(TARVEX_LOCATION, "Current proxy file: unknown connection type '" + route.type + "'");
            }
            if (route.type != "direct" && route.address.empty())
            {
                throw ProxyFileException(TARVEX_LOCATION, "Current proxy file: " + route.type + " without an address");
            }
            return route;
        }

        StoredRoute toStoredRoute(const ConnectionMethod& method)
        {
            const auto storedCredentials = [](const std::string& username, const std::string& password) {
                return username.empty() && password.empty() ? std::string() : obfuscateProxyCreds(username, password);
            };
            switch (method.type)
            {
                case ConnectionMethod::PROXY:
                    if (method.proxy)
                    {
                        const auto& p = *method.proxy;
                        return {"proxy", p.address, p.port, storedCredentials(p.username, p.password), 0, ""};
                    }
                    break;
                case ConnectionMethod::MESSAGE_RELAY:
                    if (method.messageRelay)
                    {
                        const auto& r = *method.messageRelay;
                        return {"messageRelay", r.address, r.port, storedCredentials(r.username, r.password), r.priority, r.id};
                    }
                    break;
                case ConnectionMethod::DIRECT:
                    return {"direct", "", "", "", 0, ""};
            }
            throw ProxyFileException(TARVEX_LOCATION, "Connection method without its proxy or relay record");
        }
    } // namespace

    CurrentProxy getCurrentProxy(const std::string& currentProxyFile)
    {
        const auto route = readStoredRoute(currentProxyFile);
        if (!route || route->type == "direct")
        {
            return {};
        }
        return {route->port.empty() ? route->address : route->address + ":" + route->port, route->credentials};
    }

    MethodResult getCurrentProductConnectionMethod(const std::string& currentProxyFile)
    {
        std::optional<StoredRoute> route;
        DeobfuscatedCredentials credentials;
        try
        {
            route = readStoredRoute(currentProxyFile);
            if (route && !route->credentials.empty())
            {
                credentials = deobfuscateProxyCreds(route->credentials);
            }
        }
        catch (const Common::Exceptions::IException& e)
        {
            return MethodResult::failure("Cannot read the current connection method: " + std::string(e.what()));
        }
        if (!route)
        {
            return MethodResult::failure("No current connection method is stored");
        }
        if (route->type == "proxy")
        {
            return MethodResult::success(
                ConnectionMethod::viaProxy(Proxy{route->address, route->port, credentials.username, credentials.password}));
        }
        if (route->type == "messageRelay")
        {
            return MethodResult::success(ConnectionMethod::viaMessageRelay(MessageRelay{
                route->address, route->port, credentials.username, credentials.password, route->priority, route->id}));
        }
        return MethodResult::success(ConnectionMethod::direct());
    }

    void writeCurrentProxyFile(const ConnectionMethod& method, const std::string& currentProxyFile)
    {
        writeCurrentProxyFile(method, currentProxyFile, Common::FileSystem::dirName(currentProxyFile));
    }

    void writeCurrentProxyFile(
        const ConnectionMethod& method, const std::string& currentProxyFile, const std::string& temporaryDirectory)
    {
        const auto route = toStoredRoute(method);
        nlohmann::json document{{"type", route.type}};
        if (route.type != "direct")
        {
            document.update({{"address", route.address}, {"port", route.port}, {"credentials", route.credentials}});
        }
        if (route.type == "messageRelay")
        {
            document.update({{"priority", route.priority}, {"id", route.id}});
        }
        // The route is persisted on the first registration too, before anything of the
        // product has made its configuration folder.
        auto* fileSystem = Common::FileSystem::fileSystem();
        const auto folder = Common::FileSystem::dirName(currentProxyFile);
        if (!fileSystem->isDirectory(folder))
        {
            fileSystem->makedirs(folder);
        }
        fileSystem->writeFileAtomically(
            currentProxyFile, Common::FileSystem::FileContent(document.dump() + "\n"), temporaryDirectory,
            currentProxyFileMode);
    }

    std::optional<Proxy> readInstallerProxy(const std::string& savedProxyFile)
    {
        auto* fileSystem = Common::FileSystem::fileSystem();
        if (!fileSystem->isFile(savedProxyFile))
        {
            return std::nullopt;
        }
        const auto lines = fileSystem->readLines(savedProxyFile);
        if (lines.empty())
        {
            return std::nullopt;
        }
        std::string line = lines.front();
        line.erase(std::remove_if(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; }), line.end());
        return line.empty() ? std::nullopt : proxyFromString(line);
    }
} // namespace Common::ProxyUtils
