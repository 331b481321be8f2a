/*
 * Turns a finished registration and a fetched policy into the run's outputs: option records built
 * from the registration options, completed update settings, and staged files that only reach their
 * targets when the caller's OutputFileSet commits. removeStagedLeftovers belongs before any
 * staging, since it would otherwise delete this run's own staging files. makePolicyOptions and
 * completeUpdateSettings read jwt_token, tenant_id and device_id, which blankRegistrationSecrets
 * empties, so they must run before it. completeUpdateSettings returns the combined relay list and
 * the certificate text that makeRelayOptions and stageUpdateCacheCertificates take.
 */
#include "bryndle/installer/PolicyOutputs.h"

#include "bryndle/installer/ConsoleOutput.h"
#include "bryndle/installer/InstallerState.h"

#include "Common/Exceptions/IException.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/PathUtils.h"
#include "Common/OSUtilities/ISystemUtils.h"
#include "Common/PXR/AddressAndPort.h"
#include "Common/PXR/PxrUtils.h"
#include "Common/Policy/GatewayExtraction.h"
#include "Common/Redaction/DocumentRedaction.h"

namespace Installer
{
    namespace
    {
        // The settings' proxy: the route's address text with the credentials it should carry.
        Common::Policy::PolicyProxy routeProxy(
            const std::string& address,
            const std::string& recordUser,
            const std::string& recordPassword,
            ConfigOptions& options)
        {
            // A record with only one of user and password counts as having none: the address is
            // returned with empty credentials, whatever the options hold.
            if (recordUser.empty() || recordPassword.empty())
            {
                return { address, Common::Policy::ProxyCredentials("", "", "") };
            }
            const auto& optionUser = options.config["proxyUsername"];
            const auto& optionPassword = options.config["proxyPassword"];
            // Credentials given inside a proxy URL reach the options only when the command
            // line or PROXY_CREDENTIALS had none; keep the route's own then.
            if (optionUser.empty() && optionPassword.empty())
            {
                return { address, Common::Policy::ProxyCredentials(recordUser, recordPassword, "") };
            }
            // Options win when either of them is set, so options user "a" with an empty password
            // and record "u"/"p" gives "a" and an empty password, not a mix with the record's.
            return { address, Common::Policy::ProxyCredentials(optionUser, optionPassword, "") };
        }

        void applyRegistrationRoute(
            Common::Policy::UpdateSettings& settings,
            const Common::PXR::ConnectionMethod& route,
            ConfigOptions& options)
        {
            using Common::PXR::ConnectionMethod;
            // Only a proxy or relay route whose record is present replaces policyProxy; a direct
            // route, or one whose record is missing, keeps the policy's proxy.
            if (route.type == ConnectionMethod::PROXY && route.proxy)
            {
                const auto& proxy = *route.proxy;
                const auto address = PxrUtils::getAddressAndPort(proxy);
                debugLine("Proxy used for registration was: " + address);
                settings.policyProxy = routeProxy(address, proxy.username, proxy.password, options);
            }
            else if (route.type == ConnectionMethod::MESSAGE_RELAY && route.messageRelay)
            {
                const auto& relay = *route.messageRelay;
                const auto address = PxrUtils::getAddressAndPort(relay);
                debugLine("Message Relay used for registration was: " + address);
                settings.policyProxy = routeProxy(address, relay.username, relay.password, options);
            }
        }

        // Checks existence only, so an existing entry of that name that is not a directory is left
        // as it is.
        void makeDirectoryUnlessPresent(const std::string& directory)
        {
            auto* fileSystem = Common::FileSystem::fileSystem();
            if (!fileSystem->exists(directory))
            {
                fileSystem->makedirs(directory);
            }
        }
    } // namespace

    // Chunk leftovers are matched by any name isValidChunkId accepts, so chunk files of an earlier
    // policy with other ids are covered as well as the current ones.
    void removeStagedLeftovers(const std::string& policyDirectory)
    {
        for (const char* file :
             { UpdateConfigFile, RegistrationOptionsFile, PolicyOptionsFile, RelayOptionsFile, UpdateCacheCertificatesFile })
        {
            OutputFileSet::removeLeftoverOf(file);
        }
        OutputFileSet::removeLeftoversIn(policyDirectory, PxrUtils::isValidChunkId);
    }

    ConfigOptions makePolicyOptions(const ConfigOptions& registrationOptions)
    {
        ConfigOptions policyOptions;
        for (const char* key : { "PXRID",
                                 "PXRPassword",
                                 "tenant_id",
                                 "device_id",
                                 "jwt_token",
                                 "jwt_expiry",
                                 "lumor_host_id",
                                 "lumor_tenant_id",
                                 "ostrel_domain_id",
                                 "ostrel_agent_id" })
        {
            const auto found = registrationOptions.config.find(key);
            // registrationOptions is const, so the key is looked up with find; an absent key still
            // gets an empty entry, so the record always has all ten keys.
            policyOptions.config[key] = found == registrationOptions.config.end() ? "" : found->second;
        }
        return policyOptions;
    }

    ConfigOptions makeRelayOptions(const std::vector<Common::PXR::MessageRelay>& relays)
    {
        ConfigOptions relayOptions;
        for (std::size_t i = 0; i < relays.size(); ++i)
        {
            // Numbering starts at 1: with two relays the keys end in "1" and "2"; priority is
            // turned into text, while port, address and id are stored as they are.
            const auto number = std::to_string(i + 1);
            relayOptions.config["message_relay_priority" + number] = std::to_string(relays[i].priority);
            relayOptions.config["message_relay_port" + number] = relays[i].port;
            relayOptions.config["message_relay_address" + number] = relays[i].address;
            relayOptions.config["message_relay_id" + number] = relays[i].id;
        }
        return relayOptions;
    }

    void blankRegistrationSecrets(ConfigOptions& registrationOptions)
    {
        for (const char* key : { "PXRID",
                                 "PXRPassword",
                                 "pxrCert",
                                 "tenant_id",
                                 "device_id",
                                 "jwt_token",
                                 "jwt_expiry",
                                 "versionNumber",
                                 "pxr_policy_proxy_credentials",
                                 "lumor_host_id",
                                 "lumor_tenant_id",
                                 "ostrel_domain_id",
                                 "ostrel_agent_id" })
        {
            // Keys are set to empty rather than erased, so they still appear in the written record
            // with empty values.
            registrationOptions.config[key] = "";
        }
    }

    void stagePolicyChunks(
        OutputFileSet& outputs,
        const std::map<std::string, std::string>& chunks,
        const std::string& policyDirectory)
    {
        // All ids are checked before the directory is made or anything is staged: with chunks "a"
        // and "../x", the throw comes before "a" is staged, so the set holds no chunk files.
        for (const auto& [chunkId, settings] : chunks)
        {
            if (!PxrUtils::isValidChunkId(chunkId))
            {
                throw Common::Exceptions::IException(
                    TARVEX_LOCATION, "Refusing policy chunk id '" + chunkId + "': it is not a safe file name");
            }
        }
        makeDirectoryUnlessPresent(policyDirectory);
        for (const auto& [chunkId, settings] : chunks)
        {
            outputs.stage(Common::FileSystem::join(policyDirectory, chunkId), settings, 0600);
        }
    }

    CompletedSettings completeUpdateSettings(
        Common::Policy::UpdateSettings& settings,
        const Common::Policy::Policy& policy,
        ConfigOptions& registrationOptions,
        const SettingsCompletion& completion)
    {
        auto& config = registrationOptions.config;
        settings.JWToken = config["jwt_token"];
        settings.tenantId = config["tenant_id"];
        settings.deviceId = config["device_id"];
        // Both vigrelPath and updateCacheCertPath are absolute paths under the working directory
        // as it is at this call.
        const auto workingDirectory = Common::FileSystem::fileSystem()->currentWorkingDirectory();
        settings.vigrelPath = Common::FileSystem::join(workingDirectory, "bin/vigrel");

        applyRegistrationRoute(settings, completion.registrationRoute, registrationOptions);
        settings.updateCacheCertPath = Common::FileSystem::join(workingDirectory, UpdateCacheCertificatesFile);

        const auto environment = OSUtilities::systemUtils();
        // The override is checked first, so "none" clears the caches even when the credentials
        // file lists some; with no override and no listed caches the policy's list stays.
        if (environment->getEnvironmentVariable("UPDATE_CACHES_OVERRIDE") == "none")
        {
            settings.updateCache.clear();
        }
        else if (!completion.credentialCaches.empty())
        {
            settings.updateCache.clear();
            for (const auto& cache : completion.credentialCaches)
            {
                settings.updateCache.push_back(cache.address + ":" + cache.port);
            }
        }

        // The combined list is returned even when MESSAGE_RELAY_OVERRIDE is "none", so the relay
        // options file still gets every relay while the settings get none.
        auto relays = completion.credentialRelays;
        const auto policyRelays = Common::Policy::extractMessageRelays(policy);
        relays.insert(relays.end(), policyRelays.begin(), policyRelays.end());
        settings.messageRelay.clear();
        if (environment->getEnvironmentVariable("MESSAGE_RELAY_OVERRIDE") != "none")
        {
            for (const auto& relay : relays)
            {
                settings.messageRelay.insert(PxrUtils::getAddressAndPort(relay));
            }
        }
        return { std::move(relays), Common::Policy::getUpdateCertificatesContent(policy) };
    }

    std::string maskUpdateConfigForDisplay(const std::string& settingsJson)
    {
        // A text that does not parse cannot be masked member by member, so it is not shown.
        return Common::Redaction::redactedJsonText(settingsJson).value_or("(not shown: not a JSON document)");
    }

    void stageUpdateCacheCertificates(OutputFileSet& outputs, const std::string& path, const std::string& certificates)
    {
        // Nothing is staged and no directory is made, so a file from an earlier run stays at the
        // path that updateCacheCertPath names.
        if (certificates.empty())
        {
            return;
        }
        makeDirectoryUnlessPresent(Common::FileSystem::dirName(path));
        outputs.stage(path, certificates, 0600);
    }

    void stageUpdateConfig(OutputFileSet& outputs, const std::string& path, const std::string& settingsJson)
    {
        // Unlike the certificates, no directory is created here; the path's directory must already
        // exist for stage to succeed.
        outputs.stage(path, settingsJson, 0600);
    }
} // namespace Installer
