/*
 * Runs the installer from start to end and returns a distinct exit code for each stage that fails.
 * The steps are: read and check the credentials file, check that the console can be reached,
 * register with innerOndraRegistration, fetch policy chunks over a PxrConnection built from the
 * registration options, and turn them into update settings and options files. Checks that can
 * refuse the run (proxy environment, line breaks in the credentials and in the options) come
 * before any request or file write they guard. Every output is staged in one OutputFileSet and
 * committed at the very end, so a failure before the commit leaves earlier files as they were.
 */
#include "bryndle/installer/InnerMain.h"

#include "bryndle/installer/ConsoleOutput.h"
#include "bryndle/installer/ConsolePrecheck.h"
#include "bryndle/installer/CredentialsFile.h"
#include "bryndle/installer/InstallerState.h"
#include "bryndle/installer/OutputFileSet.h"
#include "bryndle/installer/PolicyOutputs.h"

#include "OndraRegistration/ILumorTenantIdMismatchException.h"
#include "OndraRegistrationMain/CommandLineOptions.h"
#include "OndraRegistrationMain/Main.h"
#include "OndraRegistrationMain/RetryTiming.h"
#include "pxr/PxrConnection/ProxyOptions.h"
#include "pxr/PxrConnection/PxrConnection.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/CurlWrapper/CurlWrapper.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/IFileSystemException.h"
#include "Common/FileSystem/PathUtils.h"
#include "Common/HttpRequestsImpl/HttpRequesterImpl.h"
#include "Common/Logging/Log4cplusFactory.h"
#include "Common/OSUtilities/ISystemUtils.h"
#include "Common/PXR/PxrUtils.h"
#include "Common/Policy/UpdateSettingsFromPolicy.h"
#include "Common/Policy/UpdateSettingsJsonWriter.h"
#include "Common/ProxyUtils/ProxyUtils.h"

#include <log4cplus/configurator.h>
#include <log4cplus/initializer.h>
#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

namespace Installer
{
    namespace
    {
        using Response = Common::HttpRequests::Response;
        using ConnectionPtr = std::shared_ptr<pxr::PxrConnection::PxrConnection>;

        // A transport success is not enough. For example, a reply with errorCode 0 but status 500
        // counts as failed.
        bool succeeded(const Response& response)
        {
            return response.errorCode == 0 && response.status == 200;
        }

        // With debug on, the root logger goes to DEBUG and writes a forced line saying so;
        // otherwise only warnings and above are logged.
        void configureLogging(bool debug)
        {
            log4cplus::BasicConfigurator configurator(log4cplus::Logger::getDefaultHierarchy(), false);
            configurator.configure();
            auto root = log4cplus::Logger::getRoot();
            if (debug)
            {
                root.setLogLevel(log4cplus::DEBUG_LOG_LEVEL);
                root.forcedLog(log4cplus::DEBUG_LOG_LEVEL, "Logger configured for level: DEBUG", __FILE__, __LINE__, "inner_main");
            }
            else
            {
                root.setLogLevel(log4cplus::WARN_LOG_LEVEL);
            }
            Common::Logging::Log4cplusFactory::setup();
        }

        // The connection of the policy requests, set up from the registration options.
        ConnectionPtr policyConnection(ConfigOptions& options, const std::string& shippedCertificate)
        {
            // Each layer holds the next through a shared_ptr, so the connection keeps its
            // requester and curl wrapper alive.
            auto curl = std::make_shared<Common::CurlWrapper::CurlWrapper>();
            auto requester = std::make_shared<Common::HttpRequestsImpl::HttpRequesterImpl>(curl);
            auto connection = std::make_shared<pxr::PxrConnection::PxrConnection>(requester);
            auto& config = options.config;
            connection->setPxrUrl(config["PXRURL"]);
            connection->setV3BaseUrl(pxr::PxrConnection::stripManagementPath(config["PXRURL"]));
            connection->setPxrToken(config["customerToken"]);
            // A CAFILE option takes the place of the certificate shipped beside the installer.
            connection->setCertPath(config["CAFILE"].empty() ? shippedCertificate : config["CAFILE"]);
            connection->setPxrId(config["PXRID"]);
            connection->setPxrPassword(config["PXRPassword"]);
            if (const auto proxy = pxr::PxrConnection::getProxyFromOptions(options))
            {
                connection->addProxy(*proxy);
            }
            const auto connectedProxy = config["pxrConnectedProxy"];
            if (!connectedProxy.empty())
            {
                auto proxy = Common::ProxyUtils::proxyFromString(connectedProxy);
                if (!proxy)
                {
                    printError("Could not convert " + connectedProxy + " into proxy");
                }
                else
                {
                    // A connected proxy with no user or password of its own takes them from
                    // proxyUsername and proxyPassword, but only when both are set.
                    if (proxy->username.empty() && proxy->password.empty() && !config["proxyUsername"].empty() &&
                        !config["proxyPassword"].empty())
                    {
                        proxy->username = config["proxyUsername"];
                        proxy->password = config["proxyPassword"];
                    }
                    connection->addProxy(*proxy);
                }
            }
            // Called after every proxy has been added and before the identity values are set.
            connection->evaluateConnectionMethods();
            connection->setDeviceId(config["device_id"]);
            connection->setTenantId(config["tenant_id"]);
            connection->setJwt(config["jwt_token"]);
            return connection;
        }

        // The policy chunks of the install purpose; nothing when they could not be fetched
        // (the reason is printed).
        std::optional<PxrUtils::ChunkIdMap> fetchPolicyChunks(pxr::PxrConnection::PxrConnection& connection)
        {
            const auto idsResponse = connection.getChunkIds(true);
            if (!succeeded(idsResponse))
            {
                printError("getChunkIds for install failed: " + idsResponse.error);
                return std::nullopt;
            }
            const auto chunkIds = PxrUtils::extractChunkIds(idsResponse.body);
            if (chunkIds.empty())
            {
                return std::nullopt;
            }
            // Retries getPolicyChunks with the same ids, pausing between failures, until one
            // succeeds or the deadline passes. Only the last response decides the outcome.
            const auto timing = OndraRegistration::retryTiming();
            const auto deadline = std::chrono::steady_clock::now() + timing.chunkDeadline;
            Response chunksResponse;
            while (std::chrono::steady_clock::now() < deadline)
            {
                chunksResponse = connection.getPolicyChunks(chunkIds);
                if (succeeded(chunksResponse))
                {
                    break;
                }
                printLine("Request to getPolicyChunks Failed: " + chunksResponse.error);
                printLine("Response instructed a re-request of chunk ids");
                OndraRegistration::sleepFor(timing.pause);
            }
            if (!succeeded(chunksResponse))
            {
                printError("getChunks failed: " + chunksResponse.error);
                return std::nullopt;
            }
            auto chunks = PxrUtils::convertChunksToChunkIdMap(chunksResponse.body);
            if (chunks.empty())
            {
                return std::nullopt;
            }
            return chunks;
        }

        // Shared by the serialising step and the staging step; both failures return 53.
        constexpr const char* UpdateConfigFailure = "Failed to write to update config from translated WQM/PXR Policy";

        // A working-directory key=value file and the options it is made of.
        struct OptionsFile
        {
            // The name of the file in the working directory.
            std::string path;
            // A reference: every OptionsFile must not outlive the options it names. The vector
            // below refers to locals that live until inner_main returns.
            const ConfigOptions& options;
        };

        bool isDeregistration(const std::vector<std::string>& arguments)
        {
            // Only a lone "--deregister" counts; the same flag among other arguments does not.
            return arguments.size() == 1 && arguments[0] == "--deregister";
        }
    } // namespace

    int inner_main(int argc, char** argv)
    {
        // Everything written from here on may hold credentials.
        ::umask(077);
        auto& state = installerState();
        // Any value, even an empty one, turns debug on; only whether the variable exists matters.
        state.debug = std::getenv("DEBUG_BRYNDLE") != nullptr;
        // Must stay alive for as long as log4cplus is used; it lives until inner_main returns.
        log4cplus::Initializer logInitializer;
        configureLogging(state.debug);

        if (argc < 2)
        {
            printError("Expecting a filename as an argument but none supplied");
            return 40;
        }
        // Values that the pre-check would put into its requests to a proxy as they are: refused
        // before anything is sent.
        if (!OndraRegistration::proxyEnvironmentIsUsable(OSUtilities::systemUtils()))
        {
            printLine(OndraRegistration::CommandLineOptionsRefused);
            return 51;
        }
        // What a run killed while staging its files left behind goes before this run stages.
        removeStagedLeftovers(Common::ApplicationConfiguration::applicationPathManager().getPxrV3PolicyDirPath());

        const std::string credentialsPath = argv[1];
        debugLine("Filename = [" + credentialsPath + "]");
        // Nothing comes back only when the file cannot be opened; a missing key just leaves its
        // value empty.
        const auto credentials = readCredentialsFile(credentialsPath);
        if (!credentials)
        {
            printError("Cannot open credentials file");
            return 41;
        }
        // This runs before the URL check, so a bad relay list gives 41 even when the URL is
        // missing too.
        if (const auto key = keyHoldingLineBreak(*credentials))
        {
            printError("Credentials file: " + *key + " holds a line break");
            return 41;
        }
        // Every argument after the credentials file path goes to registration.
        const std::vector<std::string> registrationArguments(argv + 2, argv + argc);
        if (credentials->url.empty())
        {
            printError("Didn't find pxr url in credentials file");
            return 42;
        }
        state.consoleUrl = credentials->url;
        // The override replaces the URL only after the file's URL was found non-empty, so the file
        // must still hold one.
        if (const char* overrideUrl = std::getenv("OVERRIDE_CLOUD_URL"))
        {
            state.consoleUrl = overrideUrl;
        }

        try
        {
            // Only the MESSAGE_RELAYS list is tried; update caches are not.
            if (!canConnectToOndra(credentials->messageRelays))
            {
                return 44;
            }
        }
        catch (const std::runtime_error& exception)
        {
            printError(exception.what());
            return 44;
        }

        auto* fileSystem = Common::FileSystem::fileSystem();
        const auto ownPath = fileSystem->readlink("/proc/self/exe");
        if (!ownPath)
        {
            return 56;
        }
        // The certificate is looked for one directory above the executable's own directory, for
        // example bin/installer gives bin/../pxr_rootca.crt.
        const auto shippedCertificate =
            Common::FileSystem::join(Common::FileSystem::dirName(*ownPath), "..", "pxr_rootca.crt");
        if (!fileSystem->isFile(shippedCertificate))
        {
            printError("Shipped PXR cert cannot be found here: " + shippedCertificate);
            return 55;
        }
        debugLine("Using shipped PXR cert: " + shippedCertificate);

        ConfigOptions registration;
        try
        {
            // The options returned here feed the policy connection, the policy options and the
            // registration options file.
            registration = OndraRegistration::innerOndraRegistration(registrationArguments, shippedCertificate);
        }
        catch (const OndraRegistration::ILumorTenantIdMismatchException& exception)
        {
            printLine(exception.what_with_location());
            return 58;
        }
        catch (const std::runtime_error& exception)
        {
            const std::string text = exception.what();
            printLine(text);
            // The match is exact and case-sensitive: a message containing "jwt" gives 52, and any
            // other gives 51.
            return text.find("jwt") != std::string::npos ? 52 : 51;
        }
        // Nothing of a policy belongs to a deregistered endpoint.
        if (isDeregistration(registrationArguments))
        {
            printLine("Successfully deregistered from Tarvex Ondra");
            return 0;
        }

        // Built before the secrets in registration are blanked, so the connection still gets them.
        const auto connection = policyConnection(registration, shippedCertificate);
        const auto policyOptions = makePolicyOptions(registration);

        const auto chunks = fetchPolicyChunks(*connection);
        if (!chunks)
        {
            return 54;
        }
        // Chunks are turned into JSON, the JSON into a Policy, and the Policy into update
        // settings. completeUpdateSettings then fills in the relays and update-cache certificates.
        const Common::Policy::Policy policy(PxrUtils::convertChunkIdMapToJson(*chunks));
        auto settings = Common::Policy::updateSettingsFromPolicy(policy);
        const auto completed = completeUpdateSettings(
            settings,
            policy,
            registration,
            SettingsCompletion{ connection->getCurrentConnectionMethod(), credentials->messageRelays, credentials->updateCaches });

        std::string settingsJson;
        try
        {
            // Any exception, not only one from the JSON writer, gives 53.
            settingsJson = Common::Policy::toJsonSettings(settings);
            debugLine("Writing to update config: " + maskUpdateConfigForDisplay(settingsJson));
        }
        catch (...)
        {
            printError(UpdateConfigFailure);
            return 53;
        }

        const auto relayOptions = makeRelayOptions(completed.relays);
        // Blanked after the connection and policy options were made, and before the registration
        // file is written.
        blankRegistrationSecrets(registration);
        const std::vector<OptionsFile> optionsFiles{ { RegistrationOptionsFile, registration },
                                                     { PolicyOptionsFile, policyOptions },
                                                     { RelayOptionsFile, relayOptions } };
        // The console's values are all in hand: refuse what the files cannot hold before any
        // file is touched.
        for (const auto& file : optionsFiles)
        {
            // All three files are checked before any is staged, so one bad option stops the run
            // with nothing written.
            if (const auto key = file.options.keyHoldingLineBreak())
            {
                printError("Refusing to write " + file.path + ": option " + *key + " holds a line break");
                return 51;
            }
        }

        // The run's files are replaced together, once every one of them was written.
        OutputFileSet outputs;
        stagePolicyChunks(outputs, *chunks, Common::ApplicationConfiguration::applicationPathManager().getPxrV3PolicyDirPath());
        stageUpdateCacheCertificates(outputs, settings.updateCacheCertPath, completed.updateCacheCertificates);
        try
        {
            stageUpdateConfig(outputs, UpdateConfigFile, settingsJson);
        }
        catch (...)
        {
            printError(UpdateConfigFailure);
            return 53;
        }
        for (const auto& file : optionsFiles)
        {
            // Each options file is created readable and writable by its owner only.
            outputs.stage(file.path, file.options.fileContent(file.path), 0600);
        }
        try
        {
            // A file-system exception gives 51. Any other exception leaves inner_main.
            outputs.commit();
        }
        catch (const Common::FileSystem::IFileSystemException& exception)
        {
            printError(exception.what());
            return 51;
        }
        // Reached only after every staged file was committed.
        return 0;
    }
} // namespace Installer
