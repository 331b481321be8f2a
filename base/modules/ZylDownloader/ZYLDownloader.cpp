/*
 * Runs one downloader process from the command line. It takes a lock, checks the output location
 * and loads the latest previous report. It then reads the input and previous configuration with
 * retries, runs the update, and writes the serialised report next to the earlier ones. Control
 * passes through main_entry, fileEntriesAndRunDownloader, configAndRunDownloader and
 * runZYLDownloader in that order, and each turns the failures it handles into a report or an exit
 * code. Errors that escape configAndRunDownloader, such as a bad output path or a read loop
 * exhausted by file-system errors, end the run through main_entry's exit codes without writing a
 * report.
 */
#include "ZylDownloader/ZYLDownloader.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/DownloadReport/DownloadReportParseException.h"
#include "Common/FileSystem/AtomicFile.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/IFileSystemException.h"
#include "Common/FileSystem/LockFile.h"
#include "Common/FileSystem/PathUtils.h"
#include "Common/Logging/FileLoggingSetup.h"
#include "Common/Policy/PolicyParseException.h"
#include "Common/Redaction/DocumentRedaction.h"
#include "Common/UpdateUtilities/ConfigurationDataUtil.h"
#include "Common/UpdateUtilities/UpdateReportFiles.h"
#include "Common/UserGroup/TarvexUsers.h"
#include "Common/UtilityImpl/StringUtilsExtra.h"
#include "Common/UtilityImpl/TimeUtils.h"
#include "ZylDownloader/InstallPass.h"
#include "ZylDownloader/RepositoryUpdate.h"
#include "ZylDownloader/common/ZylDownloaderLogger.h"
#include "ZylDownloader/common/ZylDownloaderUtils.h"
#include "ZylDownloader/zyldownloaderdata/ConfigurationData.h"
#include "ZylDownloader/zyldownloaderdata/DownloadReportBuilder.h"
#include "ZylDownloader/zyldownloaderdata/ZylDownloaderException.h"

#include <algorithm>
#include <exception>
#include <sys/stat.h>
#include <system_error>
#include <thread>

namespace ZylDownloader
{
    namespace
    {
        using Common::DownloadReport::DownloadReport;
        using Common::Policy::UpdateSettings;
        using zyldownloaderdata::DownloadReportBuilder;
        using zyldownloaderdata::ZylDownloaderException;

        // Only logged at start-up.
        constexpr const char* programVersion = "1.5.0";
        constexpr const char* oldestServedFixedVersion = "2022";
        // Returned when a std::exception reaches main_entry or the report cannot be written;
        // unknown exceptions give -3 and too few arguments give -1.
        constexpr int runFailedExitCode = -2;

        const log4cplus::Logger& logger()
        {
            return getZylDownloaderLogger();
        }

        const auto& pathManager()
        {
            return Common::ApplicationConfiguration::applicationPathManager();
        }

        void writeReport(const std::string& json, const std::string& outputPath, const std::string& owner)
        {
            // Staged under the temp path, then owned by the given user and the root group with
            // mode 0600.
            Common::FileSystem::createAtomicFileWithPermissions(
                Common::FileSystem::FileContent(json), outputPath, pathManager().getTempPath(), owner, "root", 0600);
        }

        void readPreviousConfiguration(const std::string& path, UpdateSettings& previousSettings)
        {
            auto* fileSystem = Common::FileSystem::fileSystem();
            // A missing or empty previous configuration leaves previousSettings as the caller had
            // them. Invalid parsed settings are kept and only logged.
            if (!fileSystem->isFile(path))
            {
                return;
            }
            const std::string text = fileSystem->readFile(path);
            if (text.empty())
            {
                return;
            }
            previousSettings = zyldownloaderdata::ConfigurationData::fromJsonSettings(text);
            if (!previousSettings.verifySettingsAreValid())
            {
                LOGDEBUG(logger(), "No previous configuration data provided");
            }
        }

        // Runs one read of both documents. A previous configuration that does not parse is
        // retried like the input, but on the last attempt it only costs the comparison with
        // the previous run: one corrupt file must not block every later update.
        void readConfigurations(
            const std::string& inputPath,
            const std::string& previousConfigurationPath,
            bool lastAttempt,
            UpdateSettings& settings,
            UpdateSettings& previousSettings)
        {
            // The input is read and parsed first, and its file-system and parse errors always go
            // to the caller's retry loop.
            const std::string text = Common::FileSystem::fileSystem()->readFile(inputPath);
            LOGDEBUG(logger(), "Configure and run downloader: " << maskedConfigurationForLog(text));
            settings = zyldownloaderdata::ConfigurationData::fromJsonSettings(text);
            try
            {
                readPreviousConfiguration(previousConfigurationPath, previousSettings);
            }
            catch (const Common::Policy::PolicyParseException& exception)
            {
                // Before the last attempt, the parse error goes back to the retry loop, so both
                // documents are read again after the pause.
                if (!lastAttempt)
                {
                    throw;
                }
                LOGWARN(logger(), "Previous configuration could not be parsed, treating it as absent: " << exception.what());
                LOGSUPPORT(logger(), exception.what_with_location());
                // Reset to defaults, so runZYLDownloader compares the new settings against default
                // settings.
                previousSettings = UpdateSettings{};
            }
        }

        void pause(std::chrono::milliseconds duration)
        {
            // A zero or negative duration skips the sleep.
            if (duration > std::chrono::milliseconds::zero())
            {
                std::this_thread::sleep_for(duration); // resumes after a signal with the rest
            }
        }

        DownloadReport previousReportFrom(const std::string& previousReportText)
        {
            // Placeholder report used when there is no previous text or when it does not parse;
            // other exception types propagate.
            DownloadReport previousReport = DownloadReportBuilder::Report("Not assigned");
            if (previousReportText.empty())
            {
                return previousReport;
            }
            try
            {
                return DownloadReport::toReport(previousReportText);
            }
            catch (const Common::DownloadReport::DownloadReportParseException& exception)
            {
                LOGWARN(logger(), "Failed to load previous report data");
                LOGSUPPORT(logger(), exception.what_with_location());
                return previousReport;
            }
        }
    } // namespace

    std::string maskedConfigurationForLog(const std::string& configurationJson)
    {
        // A document that does not parse cannot be masked member by member, so it is not shown.
        return Common::Redaction::redactedJsonText(configurationJson).value_or("<not valid JSON, not shown>");
    }

    int main_entry(int argc, char** argv, std::chrono::milliseconds configurationReadPause)
    {
        ::umask(077);
        // The umask of 077 above makes files this process creates readable only by their owner
        // unless permissions are set explicitly. Logging is set up before anything that may log.
        Common::Logging::FileLoggingSetup loggingSetup("zyldownloader", false);
        LOGINFO(logger(), "ZylDownloader " << programVersion << " started");

        std::unique_ptr<Common::FileSystem::ILockFileHolder> lock;
        try
        {
            // When the lock cannot be acquired, the code of the system_error becomes the exit
            // code.
            lock = Common::FileSystem::acquireLockFile(pathManager().getZylDownloaderLockFilePath());
        }
        catch (const std::system_error& exception)
        {
            LOGERROR(logger(), "Could not acquire lock file: " << exception.what());
            return exception.code().value();
        }
        LOGDEBUG(logger(), "Lockfile: " << lock->getPath());
        ZylDownloaderUtils::allowUpdateSchedulerAccess(lock->getPath());

        // Arguments are checked only after the lock is held. argv[1] is the input path and argv[2]
        // the output path; extra arguments are ignored.
        if (argc < 3)
        {
            LOGERROR(logger(), "Error, invalid command line arguments. Usage: ZYLDownloader inputpath outputpath");
            return -1;
        }
        try
        {
            // Returns the report's code, or runFailedExitCode when the report could not be
            // written.
            const int code = fileEntriesAndRunDownloader(argv[1], argv[2], configurationReadPause);
            LOGINFO(logger(), "ZylDownloader Finished");
            return code;
        }
        catch (const std::exception& exception)
        {
            LOGERROR(logger(), "Main exception: " << exception.what());
            return runFailedExitCode;
        }
        catch (...)
        {
            LOGERROR(logger(), "Unknown error");
            return -3;
        }
    }

    int fileEntriesAndRunDownloader(
        const std::string& inputPath, const std::string& outputPath, std::chrono::milliseconds configurationReadPause)
    {
        auto* fileSystem = Common::FileSystem::fileSystem();
        // The previous configuration is looked up next to the input file, under the name the path
        // manager gives.
        const std::string previousConfigurationPath = Common::FileSystem::join(
            Common::FileSystem::dirName(inputPath), pathManager().getPreviousUpdateConfigFileName());

        // These checks throw before anything is read, so main_entry returns without writing a
        // report.
        if (fileSystem->isDirectory(outputPath))
        {
            LOGERROR(logger(), "Output path given is directory: " << outputPath);
            throw ZylDownloaderException(TARVEX_LOCATION, "Output file path cannot be a directory");
        }
        const std::string outputDirectory = Common::FileSystem::dirName(outputPath);
        if (!fileSystem->isDirectory(outputDirectory))
        {
            LOGERROR(logger(), "The directory of the output path does not exists: " << outputDirectory);
            throw ZylDownloaderException(TARVEX_LOCATION, "The directory to write the output file must exist.");
        }

        // Read from the output directory before the new report is written there, so it holds the
        // previous run's outcome.
        const std::string previousReportText = getPreviousDownloadReportData(outputDirectory);
        const auto [code, json, baseDowngraded] =
            configAndRunDownloader(inputPath, previousConfigurationPath, previousReportText, configurationReadPause, 10);
        if (code != 0)
        {
            LOGWARN(logger(), "Update failed, with code: " << code);
        }
        else
        {
            LOGINFO(logger(), "Update success");
        }

        LOGINFO(logger(), "Generating the report file in: " << outputDirectory);
        LOGDEBUG(logger(), "Report content is: " << json);
        try
        {
            writeReport(json, outputPath, tarvex::updateSchedulerUser);
        }
        catch (const std::exception& exception)
        {
            if (!baseDowngraded)
            {
                // Without its report the scheduler would read an older outcome as this one's.
                LOGERROR(logger(), "Failed to write the report file " << outputPath << ": " << exception.what());
                return runFailedExitCode;
            }
            // After a base downgrade the update-scheduler account may be gone until the next
            // base installation; the product owner takes the file instead.
            writeReport(json, outputPath, tarvex::user);
        }
        return code;
    }

    std::tuple<int, std::string, bool> configAndRunDownloader(
        const std::string& inputPath,
        const std::string& previousConfigurationPath,
        const std::string& previousReportText,
        std::chrono::milliseconds configurationReadPause,
        int readAttempts)
    {
        // Starts as a failure report, so any error caught below still serialises into a failure
        // outcome.
        DownloadReport report = DownloadReportBuilder::Report("ZylDownloader failed.");
        UpdateSettings settings;
        UpdateSettings previousSettings;
        // Set only when file-system errors used up every attempt; that case alone is rethrown from
        // this function.
        bool readLoopExhausted = false;
        try
        {
            // failures counts failed attempts. With readAttempts 10, failures 1 to 9 pause and
            // retry, and the tenth is rethrown nested inside a new exception of the same kind that
            // carries the location text.
            for (int failures = 0;;)
            {
                try
                {
                    // Passes true only on the last attempt, which is the only time an unparsable
                    // previous configuration is dropped instead of retried.
                    readConfigurations(
                        inputPath, previousConfigurationPath, failures + 1 == readAttempts, settings, previousSettings);
                    break;
                }
                catch (const Common::FileSystem::IFileSystemException& exception)
                {
                    if (++failures == readAttempts)
                    {
                        readLoopExhausted = true;
                        std::throw_with_nested(Common::FileSystem::IFileSystemException(exception.what_with_location()));
                    }
                }
                catch (const Common::Policy::PolicyParseException& exception)
                {
                    if (++failures == readAttempts)
                    {
                        std::throw_with_nested(Common::Policy::PolicyParseException(exception.what_with_location()));
                    }
                }
                // Reached only after a failed attempt, because a successful read breaks out first.
                pause(configurationReadPause);
            }

            // Invalid settings leave the initial failure report in place.
            if (!settings.verifySettingsAreValid())
            {
                throw ZylDownloaderException(TARVEX_LOCATION, "Configuration data is invalid");
            }

            const DownloadReport previousReport = previousReportFrom(previousReportText);
            // A marker file selects a supplement-only update, which a forced reinstall in
            // runZYLDownloader can still turn off.
            const bool supplementOnly = Common::FileSystem::fileSystem()->isFile(pathManager().getSupplementOnlyMarkerFilePath());
            LOGINFO(logger(), (supplementOnly ? "Doing supplement-only update" : "Doing product and supplement update"));
            report = runZYLDownloader(settings, previousSettings, previousReport, supplementOnly);
        }
        catch (const Common::FileSystem::IFileSystemException& exception)
        {
            LOGERROR(logger(), "Failed to run Zyldownloader with file system error: " << exception.what_with_location());
            // Other file-system errors, for example from the update run, are only logged, and the
            // failure report is returned.
            if (readLoopExhausted)
            {
                throw Common::FileSystem::IFileSystemException(exception.what_with_location());
            }
        }
        catch (const std::exception& exception)
        {
            LOGERROR(logger(), "Failed to run Zyldownloader with error: " << exception.what());
        }

        const auto [code, json] = DownloadReport::CodeAndSerialize(report);
        // Both the code and the JSON come from the report. The base-downgrade flag goes along for
        // the report write in fileEntriesAndRunDownloader.
        return { code, json, report.isBaseDowngraded() };
    }

    DownloadReport runZYLDownloader(
        UpdateSettings& settings,
        const UpdateSettings& previousSettings,
        const DownloadReport& previousReport,
        bool supplementOnly)
    {
        // A forced reinstall of all products also turns a supplement-only run into a full one.
        const bool forceAll =
            UpdateUtilities::ConfigurationDataUtil::checkIfShouldForceInstallAllProducts(settings, previousSettings);
        if (forceAll)
        {
            LOGINFO(logger(), "Forcing product update due previous update failure or change in configuration");
            supplementOnly = false;
        }

        zyldownloaderdata::TimeTracker timeTracker;
        // The start time is taken before any repository work, so it covers the whole run.
        timeTracker.setStartTime(Common::UtilityImpl::TimeUtils::getCurrTime());

        bool success = false;
        zyldownloaderdata::IRepositoryPtr repository;
        // A refused fixed version or an empty JWToken leaves success false and no repository; only
        // when a token is present does the update run.
        const std::string& fixedVersion = settings.primarySubscription.fixedVersion;
        if (!fixedVersion.empty() && Common::StringUtils::isVersionOlder(oldestServedFixedVersion, fixedVersion))
        {
            LOGERROR(
                logger(), "The requested fixed version is not available on VESK3: " << fixedVersion << ". Package too old.");
        }
        else if (!settings.JWToken.empty())
        {
            LOGINFO(logger(), "Running VESK3 update");
            createVesk3UpdateCacheFolders();
            std::tie(success, repository) = updateFromVESK3Repository(settings, supplementOnly, previousReport, forceAll);
        }
        else
        {
            LOGERROR(logger(), "Failed to update because JWToken was empty");
        }
        // Called in every case, so even a run that made no repository produces a report.
        return processRepositoryAndGenerateReport(
            success, std::move(repository), timeTracker, settings, previousReport, forceAll, supplementOnly);
    }

    std::string getPreviousDownloadReportData(const std::string& directory)
    {
        auto reports = UpdateUtilities::listUpdateReportFiles(directory);
        if (reports.empty())
        {
            return "";
        }
        // Sorted by path string and the last one is read, so the choice follows file-name order.
        std::sort(reports.begin(), reports.end());
        try
        {
            // A read failure gives empty text, which previousReportFrom turns into the placeholder
            // report.
            return Common::FileSystem::fileSystem()->readFile(reports.back());
        }
        catch (const Common::FileSystem::IFileSystemException& exception)
        {
            LOGERROR(logger(), "Failed to load previous download report file: " << reports.back());
            LOGSUPPORT(logger(), exception.what_with_location());
            return "";
        }
    }
} // namespace ZylDownloader
