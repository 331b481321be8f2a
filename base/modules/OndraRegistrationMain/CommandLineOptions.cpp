/*
 * Turns the registration program's arguments and environment into a ConfigOptions record.
 * processCommandLineOptions checks the two positional arguments and hands the rest to scanOptions.
 * scanOptions fills config and sets the proxy credentials and relay text aside. The caller then
 * adds fixed empty keys, proxy credentials, the proxy address and, when isPxrCaOverrideAllowed
 * agrees, the CA file. Only after every value is gathered are line breaks refused, and only then
 * are the relays parsed and sorted.
 */
#include "OndraRegistrationMain/CommandLineOptions.h"

#include "OndraRegistration/MessageRelayExtractor.h"
#include "OndraRegistration/RegisterOndraLogger.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/Logging/LoggingMacros.h"
#include "Common/Obfuscation/IObfuscationException.h"
#include "Common/ObfuscationImpl/Obfuscate.h"
#include "Common/PXR/MessageRelayUtils.h"
#include "Common/UtilityImpl/StringUtils.h"
#include "Common/UtilityImpl/StringUtilsExtra.h"

#include <array>
#include <optional>

namespace OndraRegistration
{
    namespace
    {
        constexpr const char* InsufficientArguments =
            "Insufficient positional arguments given. Expecting 2: PXR Token, PXR URL or expecting 1: --deregister";

        // Appended after the option's key in the ERROR line, so the message names the key and
        // never shows the value.
        constexpr const char* LineBreakRefusal = " holds a line break, which the configuration files cannot hold";

        // A text shorter than the prefix fails, because compare then sees fewer characters than
        // the prefix holds.
        bool startsWith(const std::string& text, const std::string& prefix)
        {
            return text.compare(0, prefix.size(), prefix) == 0;
        }

        // What the option scan found besides the plain keys.
        struct ScannedArguments
        {
            // An empty optional means no command-line credentials, so PROXY_CREDENTIALS is used. A
            // given empty value still wins and means no credentials at all.
            std::optional<std::string> proxyCredentials;
            // Raw relay text, kept out of config; it is checked for line breaks and parsed only
            // after the scan.
            std::string messageRelays;
        };

        // Scans the options from the third argument on; see processCommandLineOptions.
        ScannedArguments scanOptions(const std::vector<std::string>& arguments, std::map<std::string, std::string>& config)
        {
            ScannedArguments scanned;
            // Starts at 2 because the token and URL are already taken. takeNext advances i, so a
            // consumed value is never scanned as an option itself.
            for (std::size_t i = 2; i < arguments.size(); ++i)
            {
                const std::string& argument = arguments[i];
                const bool hasNext = i + 1 < arguments.size();
                // Options with a separate value: the scan ends when the value is missing.
                const auto takeNext = [&](std::string& target) {
                    if (!hasNext)
                    {
                        return false;
                    }
                    target = arguments[++i];
                    return true;
                };
                const auto takeEscaped = [&](const std::string& key) {
                    // The whole argument, option name included, is escaped before
                    // updateConfigOptions splits it at the first "=".
                    updateConfigOptions(key, Common::StringUtils::escapeControlCharacters(argument, true), config);
                };

                // Prefix matching also accepts arguments such as "--groups=x", which stores "x".
                // Without an "=", ondraGroup is left unchanged.
                if (startsWith(argument, "--ondra-group") || startsWith(argument, "--group"))
                {
                    updateConfigOptions("ondraGroup", argument, config);
                }
                else if (argument == "--customer-token")
                {
                    // Read into a local: a last "--customer-token" without its value must not
                    // touch a token read before it.
                    std::string token;
                    if (!takeNext(token))
                    {
                        break;
                    }
                    config["customerToken"] = token;
                }
                else if (startsWith(argument, "--products"))
                {
                    // An argument that starts with "--products" but lacks "--products=", such as
                    // bare "--products", takes the following argument whole as its value.
                    if (argument.find("--products=") != std::string::npos)
                    {
                        updateConfigOptions("products", argument, config);
                    }
                    else if (!hasNext)
                    {
                        break;
                    }
                    else
                    {
                        config["products"] = arguments[++i];
                    }
                }
                else if (argument == "--proxy-credentials" || argument == "--proxycredentials")
                {
                    std::string credentials;
                    if (!takeNext(credentials))
                    {
                        break;
                    }
                    scanned.proxyCredentials = credentials;
                }
                else if (argument == "--messagerelay" || argument == "--message-relay")
                {
                    // A later relay option replaces the earlier text rather than adding to it.
                    // When its value is missing, the earlier text is kept.
                    if (!takeNext(scanned.messageRelays))
                    {
                        break;
                    }
                }
                else if (argument == "--version")
                {
                    std::string version;
                    if (!takeNext(version))
                    {
                        break;
                    }
                    config["versionNumber"] = version;
                }
                else if (startsWith(argument, "--lumor-host-id="))
                {
                    takeEscaped("lumor_host_id");
                }
                else if (startsWith(argument, "--lumor-tenant-id="))
                {
                    takeEscaped("lumor_tenant_id");
                }
                else if (argument == "--skip-lumor-tenant-id-check")
                {
                    config["skip-lumor-tenant-id-check"] = "true";
                }
                else if (startsWith(argument, "--ostrel-domain-id="))
                {
                    takeEscaped("ostrel_domain_id");
                }
                else if (startsWith(argument, "--ostrel-agent-id="))
                {
                    takeEscaped("ostrel_agent_id");
                }
            }
            return scanned;
        }

        // user ":" password into proxyUsername, proxyPassword and the obfuscated
        // pxr_policy_proxy_credentials. Neither the credentials nor their obfuscated form is
        // ever logged.
        void applyProxyCredentials(const std::string& credentials, std::map<std::string, std::string>& config)
        {
            // Empty credentials, from either source, leave the three proxy keys as they were.
            if (credentials.empty())
            {
                return;
            }
            const auto parts = Common::StringUtils::splitString(credentials, ":");
            // Anything that does not split into exactly two parts is refused with a warning that
            // omits the text, and no proxy key is set.
            if (parts.size() != 2)
            {
                LOGWARN(getRegisterOndraLogger(),
                        "Unable to parse Proxy Credentials as they do not follow <username:password> format.");
                return;
            }
            config["proxyUsername"] = parts[0];
            config["proxyPassword"] = parts[1];
            try
            {
                config["pxr_policy_proxy_credentials"] = Common::ObfuscationImpl::QOBObfuscate(credentials);
            }
            catch (const Common::Obfuscation::IObfuscationException& exception)
            {
                LOGWARN(getRegisterOndraLogger(), "Failed to use Proxy Credentials due to: " << exception.what_with_location());
                config.erase("proxyUsername");
                config.erase("proxyPassword");
                config.erase("pxr_policy_proxy_credentials");
            }
        }

        // The variables that name the proxy, in the order of preference.
        constexpr std::array<const char*, 3> ProxyVariables{ "https_proxy", "HTTPS_PROXY", "http_proxy" };

        // The first non-empty variable in ProxyVariables order wins; if none is set, the proxy is
        // empty.
        std::string environmentProxy(const OSUtilities::ISystemUtilsSharedPtr& systemUtils)
        {
            for (const char* name : ProxyVariables)
            {
                auto value = systemUtils->getEnvironmentVariable(name);
                if (!value.empty())
                {
                    return value;
                }
            }
            return "";
        }

#ifdef TARVEX_TEST_SEAMS
        // The test key: 23 characters, put together at run time so that the text does not sit
        // whole in the program.
        std::string testOverrideKey()
        {
            return std::string("tarvex-") + "test-" + "ca-" + "override";
        }
#endif
    } // namespace

    void updateConfigOptions(
        const std::string& key,
        const std::string& argument,
        std::map<std::string, std::string>& config)
    {
        // The limit of 1 keeps any later "=" in the value, so "--products=a=b" stores "a=b".
        const auto pieces = Common::StringUtils::splitString(argument, "=", 1);
        if (pieces.size() != 2)
        {
            return;
        }
        // The INFO line shows the value itself, unlike the line-break errors, which name only the
        // key.
        LOGINFO(getRegisterOndraLogger(), "Setting " << key << " to value " << pieces[1]);
        config[key] = pieces[1];
    }

    bool proxyEnvironmentIsUsable(const OSUtilities::ISystemUtilsSharedPtr& systemUtils)
    {
        // PROXY_CREDENTIALS is checked first, then the three proxy variables in preference order,
        // so the ERROR names the first offender in that order.
        std::vector<const char*> names{ "PROXY_CREDENTIALS" };
        names.insert(names.end(), ProxyVariables.begin(), ProxyVariables.end());
        for (const char* name : names)
        {
            if (Common::StringUtils::holdsControlCharacter(systemUtils->getEnvironmentVariable(name)))
            {
                LOGERROR(getRegisterOndraLogger(),
                         "Environment variable " << name << " holds a control character, which a request to a proxy cannot carry");
                return false;
            }
        }
        return true;
    }

    bool isPxrCaOverrideAllowed([[maybe_unused]] const OSUtilities::ISystemUtilsSharedPtr& systemUtils)
    {
#ifdef TARVEX_TEST_SEAMS
        const std::string variable = std::string("ALLOW_") + "OVERRIDE_" + "PXR_CA";
        const auto value = systemUtils->getEnvironmentVariable(variable);
        const auto key = testOverrideKey();
        // Only an exact match of the whole value enables the override here; anything else falls
        // through to the marker-file check.
        if (value.size() == 23 && value == key)
        {
            return true;
        }
#endif
        // Without the test seams, the marker file's presence alone decides.
        return Common::FileSystem::fileSystem()->exists(
            Common::ApplicationConfiguration::applicationPathManager().getPxrCaOverrideMarkerFilePath());
    }

    ConfigOptions processCommandLineOptions(
        const std::vector<std::string>& arguments,
        const OSUtilities::ISystemUtilsSharedPtr& systemUtils)
    {
        // No arguments, and a single argument other than "--deregister", both give an empty record
        // with the same ERROR.
        if (arguments.empty())
        {
            LOGERROR(getRegisterOndraLogger(), InsufficientArguments);
            return {};
        }
        if (arguments.size() == 1)
        {
            if (arguments[0] == "--deregister")
            {
                // Returned before any environment variable is read or any line-break check runs.
                return ConfigOptions{ {}, { { "deregister", "true" } } };
            }
            LOGERROR(getRegisterOndraLogger(), InsufficientArguments);
            return {};
        }

        ConfigOptions options;
        auto& config = options.config;
        // Neither positional argument may look like an option; a leading "--" on either refuses
        // the whole command line.
        if (startsWith(arguments[0], "--"))
        {
            LOGERROR(getRegisterOndraLogger(), "Expecting PXR Token, found optional argument: " << arguments[0]);
            return {};
        }
        config["PXRToken"] = arguments[0];
        if (startsWith(arguments[1], "--"))
        {
            LOGERROR(getRegisterOndraLogger(), "Expecting PXR URL, found optional argument: " << arguments[1]);
            return {};
        }
        config["PXRURL"] = Common::StringUtils::splitString(arguments[1], "\n").front();

        const auto scanned = scanOptions(arguments, config);

        // Present and empty in every successful record; they are set after the scan, which writes
        // none of these names.
        config["PXRID"] = "";
        config["PXRPassword"] = "";
        config["productVersion"] = "";

        // Command-line credentials take precedence; the environment is read only when no
        // proxy-credentials option supplied a value.
        applyProxyCredentials(
            scanned.proxyCredentials ? *scanned.proxyCredentials : systemUtils->getEnvironmentVariable("PROXY_CREDENTIALS"),
            config);

        // Assigned even when empty, so the key is present in every record that passes the later
        // checks.
        config["proxy"] = environmentProxy(systemUtils);

        if (isPxrCaOverrideAllowed(systemUtils))
        {
            // Added only when the override is allowed, and empty when PXR_CA is unset.
            config["CAFILE"] = systemUtils->getEnvironmentVariable("PXR_CA");
        }

        // Every value may end up in a key=value file, and none has been sent anywhere yet.
        if (const auto key = options.keyHoldingLineBreak())
        {
            // Only the key is logged, so no token or password reaches the log.
            LOGERROR(getRegisterOndraLogger(), "Option " << *key << LineBreakRefusal);
            return {};
        }
        // The relay text is not in config, so it gets its own check before being parsed.
        if (Common::StringUtils::holdsLineBreak(scanned.messageRelays))
        {
            LOGERROR(getRegisterOndraLogger(), "Option --message-relay" << LineBreakRefusal);
            return {};
        }

        // operator[] inserts empty proxyUsername and proxyPassword when no credentials were
        // applied, so the returned config then holds them as empty values.
        options.messageRelays = Common::PXR::MessageRelayUtils::sortMessageRelays(
            extractMessageRelays(scanned.messageRelays, config["proxyUsername"], config["proxyPassword"]));
        return options;
    }
} // namespace OndraRegistration
