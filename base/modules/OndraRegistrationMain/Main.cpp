/*
 * Drives the installer's registration with the console. innerOndraRegistration parses the
 * arguments and removes stale policy files. It then either deregisters, or fills in the products,
 * certificate path and customer token and hands the options to registerAndObtainPxrOptions. That
 * function wires a notify pipe, platform utilities, a curl-backed requester, an agent adapter and
 * a connection. It points the connection at the configured URL and token, registers, then requests
 * the JWT with a bounded number of retries.
 */
#include "OndraRegistrationMain/Main.h"

#include "OndraRegistrationMain/CommandLineOptions.h"
#include "OndraRegistrationMain/Deregistration.h"
#include "OndraRegistrationMain/RetryTiming.h"

#include "OndraRegistration/OndraRegistration.h"
#include "OndraRegistration/RegisterOndraLogger.h"
#include "cpxrrouter/AgentAdapter.h"
#include "pxr/OndraConfigImpl/OndraConfig.h"
#include "pxr/PxrConnection/ProxyOptions.h"

#include "Common/CurlWrapper/CurlWrapper.h"
#include "Common/HttpRequestsImpl/HttpRequesterImpl.h"
#include "Common/Logging/LoggingMacros.h"
#include "Common/OSUtilitiesImpl/SystemUtilsImpl.h"
#include "Common/PlatformUtilsImpl/PlatformUtils.h"
#include "Common/Threads/NotifyPipe.h"

namespace OndraRegistration
{
    namespace
    {
        // Total JWT requests before giving up. With the default 5 s pause, a lasting failure
        // throws after four waits, about 20 s.
        constexpr int JwtAttempts = 5;

        // Joins the products with commas and no trailing separator, so {"a","b"} gives "a,b". An
        // empty list gives an empty string, which the caller replaces with "all".
        std::string joinProducts(const std::vector<std::string>& products)
        {
            std::string joined;
            for (const auto& product : products)
            {
                if (!joined.empty())
                {
                    joined += ",";
                }
                joined += product;
            }
            return joined;
        }
    } // namespace

    ConfigOptions registerAndObtainPxrOptions(ConfigOptions& options)
    {
        auto notifyPipe = std::make_shared<Common::Threads::NotifyPipe>();
        auto platform = std::make_shared<Common::PlatformUtilsImpl::PlatformUtils>(
            notifyPipe, Common::PlatformUtilsImpl::CloudMetadataEndpoints::fromEnvironment());
        auto curl = std::make_shared<Common::CurlWrapper::CurlWrapper>();
        auto requester = std::make_shared<Common::HttpRequestsImpl::HttpRequesterImpl>(curl);
        auto adapter = std::make_shared<PXR::AgentAdapter>(platform, requester);
        auto connection = std::make_shared<pxr::PxrConnection::PxrConnection>(requester);

        connection->setPxrUrl(options.config["PXRURL"]);
        // The v3 base URL comes from the same PXRURL setting, passed through stripManagementPath,
        // so both endpoints follow one configured value.
        connection->setV3BaseUrl(pxr::PxrConnection::stripManagementPath(options.config["PXRURL"]));
        connection->setPxrToken(options.config["PXRToken"]);

        // Registration runs before any JWT request. The loop below is reached only if it returns
        // rather than throws.
        registerWithOndra(options, connection, adapter);

        // Counting from 1 makes the fifth failure throw instead of sleeping. A success on any try
        // leaves without waiting.
        for (int attempt = 1;; ++attempt)
        {
            auto result = getJWT(options, connection);
            if (result.isOk())
            {
                break;
            }
            if (attempt == JwtAttempts)
            {
                // Only the last failure's status picks the message: 401 gives "UNAUTHORIZED jwt"
                // and any other failure gives "FAILED jwt".
                throw Common::Exceptions::IException(result.error().status == 401 ? "UNAUTHORIZED jwt" : "FAILED jwt");
            }
            sleepFor(retryTiming().pause);
        }
        LOGINFO(getRegisterOndraLogger(), "Successfully retrieved jwt");
        return options;
    }

    ConfigOptions innerOndraRegistration(const std::vector<std::string>& arguments, const std::string& certificatePath)
    {
        auto systemUtils = std::make_shared<OSUtilities::SystemUtilsImpl>();
        ConfigOptions options = processCommandLineOptions(arguments, systemUtils);
        // An empty config map is treated as refused arguments.
        if (options.config.empty())
        {
            throw Common::Exceptions::IException(CommandLineOptionsRefused);
        }
        // Done before the branch, so deregistration and registration both start without stale
        // policy files.
        removeStalePolicyFiles();
        if (options.config.count("deregister") != 0)
        {
            deregisterFromOndra();
            // Deregistration yields an empty options record.
            return {};
        }

        auto ondraConfig = std::make_shared<pxr::OndraConfigImpl::OndraConfig>();
        ondraConfig->loadRootConfig();
        // Products are filled in only when the arguments named none. An installed configuration
        // listing no products yields "all".
        if (options.config.count("products") == 0)
        {
            ondraConfig->loadPxrConfigIfPresent();
            const auto products = ondraConfig->getProducts();
            options.config["products"] = products.empty() ? "all" : joinProducts(products);
        }
        options.config["pxrCert"] = certificatePath;
        // The stored customer token is used only when products has a value and no token was given
        // on the command line.
        if (options.hasValue("products") && !options.hasValue("customerToken"))
        {
            options.config["customerToken"] = ondraConfig->getCustomerToken();
        }

        options = registerAndObtainPxrOptions(options);
        LOGINFO(getRegisterOndraLogger(), "Successfully registered");
        return options;
    }
} // namespace OndraRegistration
