#pragma once

#include "pxr/ConfigOptions/ConfigOptions.h"

#include "Common/OSUtilities/ISystemUtils.h"

#include <map>
#include <string>
#include <vector>

namespace OndraRegistration
{
    // What the installer says when the command line or its environment cannot be used.
    constexpr const char* CommandLineOptionsRefused = "Failed to process command line options";

    // The registration arguments (the installer's arguments after the credentials file) as an
    // option record:
    //   "--deregister"                     alone: the single option deregister=true
    //   TOKEN URL [options]                PXRToken, PXRURL (up to its first line feed) and
    //                                      the options below, matched in this order:
    //   --ondra-group=G, --group=G         ondraGroup (prefix match; text after the first "=")
    //   --customer-token T                 customerToken
    //   --products=P | --products P        products
    //   --proxy-credentials U:P, --proxycredentials U:P
    //   --messagerelay L, --message-relay L  relays "address:port,priority,id;..."
    //   --version V                        versionNumber
    //   --lumor-host-id=, --lumor-tenant-id=, --ostrel-domain-id=, --ostrel-agent-id=
    //                                      control characters escaped, text after the first "="
    //   --skip-lumor-tenant-id-check       skip-lumor-tenant-id-check=true
    // Unknown arguments are ignored; an option that needs a value but comes last ends the scan.
    // Then: PXRID, PXRPassword and productVersion empty; proxyUsername, proxyPassword and the
    // obfuscated pxr_policy_proxy_credentials from the proxy credentials (command line, else
    // PROXY_CREDENTIALS); proxy from https_proxy, HTTPS_PROXY or http_proxy; CAFILE from
    // PXR_CA when the override is allowed; the relays sorted by priority.
    // Unusable arguments give an empty record and an ERROR on "register_ondra"; so does any
    // value above (command line or environment) holding a line break, which the option files
    // cannot hold: the ERROR names the option, never the value.
    ConfigOptions processCommandLineOptions(
        const std::vector<std::string>& arguments,
        const OSUtilities::ISystemUtilsSharedPtr& systemUtils);

    // Stores the text after the first "=" of the argument under the key (INFO line); an
    // argument without "=" changes nothing.
    void updateConfigOptions(
        const std::string& key,
        const std::string& argument,
        std::map<std::string, std::string>& config);

    // PROXY_CREDENTIALS, https_proxy, HTTPS_PROXY and http_proxy go as they are into the
    // requests to a proxy (the pre-check's credentials and proxy, then the registration's), where
    // a control character (a byte below 32, line breaks and tab included, or 127) could add
    // lines of its own. False when one of them holds one: an ERROR on "register_ondra" names the
    // first such variable, never its value.
    bool proxyEnvironmentIsUsable(const OSUtilities::ISystemUtilsSharedPtr& systemUtils);

    // Whether PXR_CA may replace the management CA: when the installed override marker file
    // exists. Builds with the test seams (TARVEX_TEST_SEAMS) also accept the test key in
    // ALLOW_OVERRIDE_PXR_CA.
    bool isPxrCaOverrideAllowed(const OSUtilities::ISystemUtilsSharedPtr& systemUtils);
} // namespace OndraRegistration
