#pragma once

#include "bryndle/installer/OutputFileSet.h"
#include "pxr/ConfigOptions/ConfigOptions.h"

#include "Common/PXR/ConnectionMethod.h"
#include "Common/PXR/MessageRelay.h"
#include "Common/Policy/Policy.h"
#include "Common/Policy/UpdateSettings.h"

#include <map>
#include <string>
#include <vector>

// What the installer makes of a fetched policy and a finished registration: the update
// settings' installer-side members, the option records of the working-directory files, and
// the chunk and configuration files, staged in the run's OutputFileSet. Everything written
// here may hold credentials, so files are created readable by their owner only.
namespace Installer
{
    // The run's files in the working directory: the update configuration, the option files
    // and the update caches' certificates.
    constexpr const char* UpdateConfigFile = "./update_config.json";
    constexpr const char* RegistrationOptionsFile = "./pxr.config";
    constexpr const char* PolicyOptionsFile = "./pxrPolicy.config";
    constexpr const char* RelayOptionsFile = "./pxr_policy.config";
    constexpr const char* UpdateCacheCertificatesFile = "installer/uc_certs.crt";

    // Removes the staging files that a run killed while staging left beside the files a run
    // writes: those of the working directory's files and of the chunk files in the policy
    // directory (any name a chunk id may have).
    void removeStagedLeftovers(const std::string& policyDirectory);

    // The ten keys of the policy options file, copied from the registration options (an
    // absent key copies as an empty value).
    ConfigOptions makePolicyOptions(const ConfigOptions& registrationOptions);

    // message_relay_priorityN, message_relay_portN, message_relay_addressN and
    // message_relay_idN for the Nth relay, N counted from 1.
    ConfigOptions makeRelayOptions(const std::vector<Common::PXR::MessageRelay>& relays);

    // Empties the 13 keys of the registration options that must not reach ./pxr.config
    // (identity, password, JWT, ids, certificate, obfuscated proxy credentials).
    void blankRegistrationSecrets(ConfigOptions& registrationOptions);

    // Stages each chunk's settings as the file named by its id in the directory (created when
    // missing), mode 0600. Checks every id first (PxrUtils::isValidChunkId): an id that is not
    // a safe file name throws Common::Exceptions::IException and nothing is staged.
    void stagePolicyChunks(
        OutputFileSet& outputs,
        const std::map<std::string, std::string>& chunks,
        const std::string& policyDirectory);

    // How the settings made from the policy are completed for this endpoint.
    struct SettingsCompletion
    {
        // The route through which registration reached the console.
        Common::PXR::ConnectionMethod registrationRoute;
        // The relay and update-cache lists of the credentials file.
        std::vector<Common::PXR::MessageRelay> credentialRelays;
        std::vector<Common::PXR::MessageRelay> credentialCaches;
    };

    // What completing the settings leaves for the run's files.
    struct CompletedSettings
    {
        // The credentials file's relays followed by the policy's, for the relay options file.
        std::vector<Common::PXR::MessageRelay> relays;
        // The policy's update-cache certificates, the content of updateCacheCertPath; empty
        // when the policy has none.
        std::string updateCacheCertificates;
    };

    // Fills the installer's members of the settings made from the policy:
    // - JWToken, tenantId, deviceId from options jwt_token, tenant_id, device_id; vigrelPath
    //   is the working directory's "bin/vigrel";
    // - the proxy becomes the proxy or relay registration went through (direct keeps the
    //   policy's); its credentials are options proxyUsername/proxyPassword when the route's
    //   record has credentials, or the record's own when the options carry none;
    // - updateCacheCertPath is "installer/uc_certs.crt" under the working directory, whether
    //   or not the policy has update-cache certificates to put there;
    // - update caches: none when UPDATE_CACHES_OVERRIDE is exactly "none", else the
    //   credentials file's caches when it lists any, else the policy's;
    // - message relays: the credentials file's relays followed by the policy's; the settings
    //   get their address texts, or none when MESSAGE_RELAY_OVERRIDE is exactly "none".
    // Writes nothing: returns that combined relay list and the certificates.
    CompletedSettings completeUpdateSettings(
        Common::Policy::UpdateSettings& settings,
        const Common::Policy::Policy& policy,
        ConfigOptions& registrationOptions,
        const SettingsCompletion& completion);

    // The update configuration text for display, redacted by Common::Redaction::redactDocument:
    // the JWT (JWToken), the proxy password, the fixed version's token and the credentials of
    // proxy URLs masked. Text that is not a JSON document is not shown at all.
    std::string maskUpdateConfigForDisplay(const std::string& settingsJson);

    // Stages the certificates as the file at the path, mode 0600, creating its directory when
    // missing; nothing when there are none (an earlier file then stays).
    void stageUpdateCacheCertificates(OutputFileSet& outputs, const std::string& path, const std::string& certificates);

    // Stages the update configuration, mode 0600.
    void stageUpdateConfig(OutputFileSet& outputs, const std::string& path, const std::string& settingsJson);
} // namespace Installer
