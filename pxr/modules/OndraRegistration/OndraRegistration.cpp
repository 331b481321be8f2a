/*
 * Drives endpoint registration over a PxrConnection. registerWithOndra sets the connection's
 * certificate, relays and proxy, evaluates the connection methods, optionally pre-registers with a
 * customer token, then registers and hands the returned credentials to the connection. All state
 * passes through options.config, which the steps read and rewrite in order: pre-registration may
 * replace PXRToken and lumor_tenant_id, and the second status document and the registration
 * request then use those values. The connection method that worked is stored as pxrConnectedProxy
 * and written to a comms-check INI file. A failed pre-registration falls back to the existing
 * token; a failed registration throws.
 */
#include "OndraRegistration/OndraRegistration.h"

#include "OndraRegistration/RegisterOndraLogger.h"
#include "pxr/PxrConnection/ProxyOptions.h"

#include "Common/FileSystem/IFileSystemException.h"
#include "Common/Logging/LoggingMacros.h"
#include "Common/OSUtilities/ISystemUtils.h"
#include "Common/ObfuscationImpl/Base64.h"
#include "Common/PXR/AddressAndPort.h"
#include "Common/PXR/PxrUtils.h"
#include "Common/Redaction/DocumentRedaction.h"
#include "Common/UpdateUtilities/CommsCheckIni.h"
#include "Common/UtilityImpl/StringUtils.h"

#include <nlohmann/json.hpp>

namespace OndraRegistration
{
    namespace
    {
        using Common::PXR::ConnectionMethod;

        // Every log line of these steps goes to the shared "register_ondra" logger.
        const log4cplus::Logger& logger()
        {
            return getRegisterOndraLogger();
        }

        // Uses find, so a missing key reads as the empty text and the map is left untouched;
        // callers treat empty and absent alike.
        std::string optionOrEmpty(const ConfigOptions& options, const std::string& key)
        {
            const auto found = options.config.find(key);
            return found == options.config.end() ? "" : found->second;
        }

        std::string statusDocument(const ConfigOptions& options, const AdapterPtr& adapter)
        {
            return adapter->getStatusXml(options.config);
        }

        // Accepts the "products" member in any JSON shape: null is ignored, an array or object has
        // each element or member value checked, and any other value is checked as a single entry.
        void warnAboutUnsupportedProducts(const nlohmann::json& products)
        {
            const auto check = [](const nlohmann::json& entry) {
                // A non-object entry makes at throw the library's type error. That error leaves
                // through processPreregistrationBody and reaches the JSON catch in
                // tryPreregistration, so pre-registration counts as failed.
                if (!entry.is_object())
                {
                    // Reading a member of anything else is the JSON library's type error.
                    (void)entry.at("supported");
                }
                // A missing "supported" member counts as false, so such an entry also draws the
                // warning.
                if (!entry.value("supported", false))
                {
                    // dump writes JSON text, so a string product is logged with its quotes and a
                    // missing member as null.
                    const auto product = entry.contains("product") ? entry["product"].dump() : "null";
                    const auto reasons = entry.contains("reasons") ? entry["reasons"].dump() : "null";
                    LOGWARN(logger(),
                            "requested product: " << product << ", is not supported for this licence and platform. Reasons: "
                                                  << reasons << ". The product will not be assigned in ondra");
                }
            };
            // Only an explicit null "products" member ends here; an absent one arrives as an empty
            // array and loops zero times.
            if (products.is_null())
            {
                return;
            }
            if (products.is_array() || products.is_object())
            {
                for (const auto& entry : products)
                {
                    check(entry);
                }
                return;
            }
            // A bare number or string reaches check and throws there.
            check(products);
        }
    } // namespace

    void writeToIni(bool usedProxy, bool usedMessageRelay, const std::string& address)
    {
        try
        {
            UpdateUtilities::writeCommsCheckIni("registration_comms_check.ini", usedProxy, false, usedMessageRelay, address);
        }
        catch (const Common::FileSystem::IFileSystemException& exception)
        {
            // A file-system failure only loses the telemetry file; registration goes on.
            LOGWARN(logger(), "Failed to write to Ondra Registration telemetry file: " << exception.what_with_location());
        }
    }

    std::string processPreregistrationBody(const std::string& body, ConfigOptions& options)
    {
        // Its registration token and other secrets masked; a reply that does not parse is not shown.
        LOGDEBUG(logger(), "\nPreregistrationBody:\n" << Common::Redaction::redactReceivedText(body) << "\n\n");
        // parse throws on text that is not JSON; the caller turns that into a failed
        // pre-registration.
        const auto document = nlohmann::json::parse(body);
        // value throws when the top-level JSON is not an object, and gives the empty text when the
        // token member is absent.
        const auto token = document.value("registrationToken", std::string());
        // Without a token the caller keeps the registration token it already had.
        if (token.empty())
        {
            LOGERROR(logger(), "No PXR Token returned from Ondra - Preregistration request failed");
            return "";
        }
        // Only the exact text "all" skips the check; an absent products option reads as empty and
        // is checked.
        if (optionOrEmpty(options, "products") != "all")
        {
            warnAboutUnsupportedProducts(document.value("products", nlohmann::json::array()));
        }
        const auto consoleTenantId = document.value("lumorTenantId", std::string());
        auto& config = options.config;
        // Example: local "A", console "B" and no skip key means a throw. With the skip key
        // present, whatever its value, the local id becomes "B" without comparison. With no local
        // id, the console's id is simply stored.
        if (!consoleTenantId.empty())
        {
            const auto local = config.find("lumor_tenant_id");
            if (local != config.end() && config.count("skip-lumor-tenant-id-check") == 0)
            {
                // The mismatch exception is not a JSON exception, so it passes through
                // tryPreregistration and preregistration and aborts registerWithOndra.
                if (local->second != consoleTenantId)
                {
                    throw ILumorTenantIdMismatchException(
                        "Local Lumor tenant ID: " + local->second + ", does not match ondra Lumor tenant ID: " +
                        consoleTenantId + ". Aborting installation.");
                }
                LOGINFO(logger(),
                        "Local Lumor tenant ID: " << local->second << ", matches ondra Lumor tenant ID: " << consoleTenantId
                                                  << ". Continuing installation.");
            }
            // Runs even when the check was skipped, so the console's id replaces the local one and
            // goes into the registration status document.
            config["lumor_tenant_id"] = consoleTenantId;
        }
        else if (config.count("lumor_tenant_id") != 0)
        {
            LOGINFO(logger(),
                    "No Lumor tenant ID received from ondra. Continuing installation with local Lumor tenant ID: "
                        << config["lumor_tenant_id"]);
        }
        LOGDEBUG(logger(), "Preregistration successful, new deployment registration token");
        return token;
    }

    bool tryPreregistration(ConfigOptions& options, const std::string& statusXml, const ConnectionPtr& connection)
    {
        const auto response = connection->sendPreregistration(statusXml, optionOrEmpty(options, "customerToken"));
        // A transfer that broke off leaves part of a reply: never read it as one.
        if (response.errorCode != 0 || response.body.empty())
        {
            LOGERROR(logger(), "Deployment API call failed: PXR HTTP Error: code=" << response.status);
            return false;
        }
        // Only JSON exceptions are caught here; the tenant-id mismatch propagates.
        try
        {
            const auto token = processPreregistrationBody(response.body, options);
            if (token.empty())
            {
                return false;
            }
            // tryRegistration reads PXRToken, so this token replaces the default one for the
            // registration request.
            options.config["PXRToken"] = token;
            return true;
        }
        catch (const nlohmann::json::exception& exception)
        {
            // Never the parser's own text: it quotes the input near the fault, which may be the token.
            LOGERROR(logger(), "Json exception caught while attempting preregister: " << Common::Redaction::describeJsonError(exception));
            return false;
        }
    }

    void preregistration(ConfigOptions& options, const std::string& statusXml, const ConnectionPtr& connection)
    {
        // Without a customer token, pre-registration is skipped silently and registration uses
        // whatever PXRToken the options already hold.
        if (optionOrEmpty(options, "customerToken").empty())
        {
            return;
        }
        if (options.config.count("products") != 0)
        {
            LOGINFO(logger(), "Carrying out Preregistration for selected products: " << options.config["products"]);
        }
        else
        {
            LOGINFO(logger(), "Carrying out Preregistration");
        }
        // No failure here is fatal; registration continues with the unchanged token.
        if (!tryPreregistration(options, statusXml, connection))
        {
            LOGINFO(logger(), "Preregistration failed - Continuing registration with default registration token");
            return;
        }
        // Records how the successful request went out. A relay or proxy method whose pointer is
        // empty matches no branch and records nothing.
        const auto method = connection->getCurrentConnectionMethod();
        if (method.type == ConnectionMethod::MESSAGE_RELAY && method.messageRelay)
        {
            const auto address = PxrUtils::getAddressAndPort(*method.messageRelay);
            options.config["pxrConnectedProxy"] = address;
            writeToIni(false, true, address);
        }
        else if (method.type == ConnectionMethod::PROXY && method.proxy)
        {
            const auto& proxy = *method.proxy;
            options.config["pxrConnectedProxy"] = PxrUtils::getAddressAndPort(proxy);
            // Proxy credentials are stored only when both are non-empty; otherwise earlier values
            // stay.
            if (!proxy.username.empty() && !proxy.password.empty())
            {
                options.config["proxyUsername"] = proxy.username;
                options.config["proxyPassword"] = proxy.password;
            }
            // The INI gets the bare proxy address, while pxrConnectedProxy holds the address and
            // port.
            writeToIni(true, false, proxy.address);
        }
        else if (method.type == ConnectionMethod::DIRECT)
        {
            writeToIni(false, false, "");
        }
    }

    RegistrationResult tryRegistration(ConfigOptions& options, const std::string& statusXml, const ConnectionPtr& connection)
    {
        // PXRToken is empty when neither the options nor pre-registration supplied one.
        auto response = connection->sendRegistration(statusXml, optionOrEmpty(options, "PXRToken"));
        if (response.errorCode != 0)
        {
            LOGWARN(logger(), "Connection error during registration: " << response.error);
            return RegistrationResult::failure(std::move(response));
        }
        // Any status other than 200, including 401, is a failure carrying the whole response so
        // the caller can inspect the status.
        if (response.status != 200)
        {
            LOGWARN(logger(), "Unexpected status returned during registration: " << response.status);
            return RegistrationResult::failure(std::move(response));
        }
        std::string decoded;
        try
        {
            // A body that does not decode throws the project's IException, which becomes a failure
            // holding the status-200 response.
            decoded = Common::ObfuscationImpl::Base64::Decode(response.body);
        }
        catch (const Common::Exceptions::IException&)
        {
            return RegistrationResult::failure(std::move(response));
        }
        // The decoded text must hold exactly one colon: "abc:def" gives PXRID "abc" and
        // PXRPassword "def", while a second colon makes three pieces and fails.
        const auto pieces = Common::StringUtils::splitString(decoded, ":");
        if (pieces.size() != 2)
        {
            return RegistrationResult::failure(std::move(response));
        }
        options.config["PXRID"] = pieces[0];
        options.config["PXRPassword"] = pieces[1];
        // The credentials are set on the connection too, so its later requests use them without
        // re-reading the options.
        connection->setPxrId(pieces[0]);
        connection->setPxrPassword(pieces[1]);
        return RegistrationResult::success("");
    }

    // Order matters. The connection needs its certificate, relays and proxy before
    // evaluateConnectionMethods. Pre-registration must run before the second status document and
    // the registration request, which use what it stored.
    void registerWithOndra(ConfigOptions& options, const ConnectionPtr& connection, const AdapterPtr& adapter)
    {
        LOGINFO(logger(), "Registering with Tarvex Ondra");
        auto& config = options.config;
        // An existing versionNumber is kept; only a missing one gets the default, before the first
        // status document is built.
        if (config.count("versionNumber") == 0)
        {
            config["versionNumber"] = "1.5.0";
        }
        const auto preregistrationDocument = statusDocument(options, adapter);
        LOGDEBUG(logger(), "Pre-registration Status XML:\n" << preregistrationDocument);

        const auto caFile = optionOrEmpty(options, "CAFILE");
        // CAFILE wins over pxrCert when both are set; with neither, the path is empty.
        connection->setCertPath(caFile.empty() ? optionOrEmpty(options, "pxrCert") : caFile);
        connection->addMessageRelaysFromOptions(options);
        if (const auto proxy = pxr::PxrConnection::getProxyFromOptions(options))
        {
            connection->addProxy(*proxy);
        }
        connection->evaluateConnectionMethods();

        preregistration(options, preregistrationDocument, connection);

        // Rebuilt after pre-registration, which may have replaced lumor_tenant_id.
        const auto registrationDocument = statusDocument(options, adapter);
        LOGDEBUG(logger(), "Registration Status XML:\n" << registrationDocument);
        // Any PXRID and PXRPassword already in the options are used; when absent, the connection
        // gets empty values.
        connection->setPxrId(optionOrEmpty(options, "PXRID"));
        connection->setPxrPassword(optionOrEmpty(options, "PXRPassword"));

        auto result = tryRegistration(options, registrationDocument, connection);
        if (result.isErr())
        {
            // Only a failure whose response status is 401 is reported as unauthorized. Connection
            // errors, other statuses and undecodable bodies all end in "FAILED registration".
            if (result.error().status == 401)
            {
                LOGERROR(logger(), "UNAUTHORIZED from server 401: " << optionOrEmpty(options, "PXRURL"));
                throw Common::Exceptions::IException("UNAUTHORIZED registration");
            }
            LOGERROR(logger(), "Failed to connect to Tarvex Ondra: Check URL: " << optionOrEmpty(options, "PXRURL"));
            LOGERROR(logger(), "Product registration failed");
            throw Common::Exceptions::IException("FAILED registration");
        }

        // Same recording as after pre-registration, except the proxy branch writes the address and
        // port to the INI and stores no proxy credentials.
        const auto method = connection->getCurrentConnectionMethod();
        if (method.type == ConnectionMethod::DIRECT)
        {
            LOGINFO(logger(), "Product successfully registered");
            writeToIni(false, false, "");
        }
        else if (method.type == ConnectionMethod::MESSAGE_RELAY && method.messageRelay)
        {
            const auto address = PxrUtils::getAddressAndPort(*method.messageRelay);
            config["pxrConnectedProxy"] = address;
            LOGINFO(logger(), "Product successfully registered via Message Relay: " << address);
            writeToIni(false, true, address);
        }
        else if (method.type == ConnectionMethod::PROXY && method.proxy)
        {
            const auto address = PxrUtils::getAddressAndPort(*method.proxy);
            config["pxrConnectedProxy"] = address;
            LOGINFO(logger(), "Product successfully registered via proxy: " << address);
            writeToIni(true, false, address);
        }
    }

    // Fetches authentication info over the connection and stores the parsed device id, tenant id,
    // token and expiry in the options.
    RegistrationResult getJWT(ConfigOptions& options, const ConnectionPtr& connection)
    {
        auto response = connection->getAuthenticationInfo();
        // A transport error or any status other than 200 returns the response as the failure.
        if (response.errorCode != 0 || response.status != 200)
        {
            LOGERROR(logger(), "Could not get authentication info");
            return RegistrationResult::failure(std::move(response));
        }
        // When parseJwtResponse rejects the body, the HTTP response is returned, not the parse
        // error.
        auto parsed = PxrUtils::parseJwtResponse(response.body);
        if (parsed.isErr())
        {
            LOGERROR(logger(), "Failed to get JWT from Tarvex Ondra");
            return RegistrationResult::failure(std::move(response));
        }
        const auto info = std::move(parsed).value();
        options.config["device_id"] = info.deviceId;
        options.config["tenant_id"] = info.tenantId;
        options.config["jwt_token"] = info.jwt;
        // A non-empty SET_JWT_EXPIRY_0 replaces the server's expiry; unset or empty keeps it.
        const auto expiryOverride = OSUtilities::systemUtils()->getEnvironmentVariable("SET_JWT_EXPIRY_0");
        options.config["jwt_expiry"] = expiryOverride.empty() ? info.expiry : expiryOverride;
        return RegistrationResult::success("");
    }
} // namespace OndraRegistration
