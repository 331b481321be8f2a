/*
 * Controls the installed product around an update by running child programs and reading product
 * files. Every service or watchdog query goes through runChild, which starts one process, waits a
 * bounded time and kills a child that overruns. Callers turn a thrown exception into a logged
 * error and a default result, false or -1. The forced-update decision combines the pinned-version
 * test with two marker files.
 */
#include "ZylDownloader/common/ZylDownloaderUtils.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/IFilePermissions.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/IFileSystemException.h"
#include "Common/Process/IProcessException.h"
#include "Common/Process/ProcessFactory.h"
#include "Common/UserGroup/TarvexUsers.h"
#include "Common/UtilityImpl/StringUtils.h"
#include "ZylDownloader/common/ZylDownloaderLogger.h"

#include <optional>

namespace ZylDownloader
{
    namespace
    {
        using std::chrono::milliseconds;

        constexpr const char* serviceName = "tarvex-wdr";
        // With isComponentIsRunning's 2 s limit, a component that never comes up costs up to 30 ×
        // 2 s = 60 s.
        constexpr int componentQueries = 30;

        struct ChildResult
        {
            std::string output;
            int exitCode;
        };

        // Runs the program and waits at most periods x period; a child still running then is
        // logged with timeoutMessage at the given level and killed. Throws IProcessException
        // and IFileSystemException (no systemctl along PATH) to the caller.
        ChildResult runChild(
            const std::string& program,
            const std::vector<std::string>& arguments,
            milliseconds period,
            int periods,
            log4cplus::LogLevel timeoutLevel,
            const std::string& timeoutMessage)
        {
            auto process = Common::Process::createProcess();
            process->exec(program, arguments);
            // The total wait is period × periods, e.g. 1000 ms × 60 = 60 s for a service change or
            // 100 ms × 20 = 2 s for a status query.
            if (process->wait(period, periods) != Common::Process::ProcessStatus::FINISHED)
            {
                TARVEX_LOG(getZylDownloaderLogger(), timeoutLevel, timeoutMessage);
                // Output and exit code are still read after the kill, so a timed-out child yields
                // a result rather than an exception.
                process->kill();
            }
            std::string output = process->output();
            return ChildResult{ std::move(output), process->exitCode() };
        }

        std::string systemctl()
        {
            return Common::FileSystem::fileSystem()->findCommandPath("systemctl");
        }

        // "systemctl <verb> tarvex-wdr" with at most 60 s to finish: its exit code, -1 when it
        // could not be run.
        int changeService(
            const std::string& verb,
            const std::string& timeoutMessage,
            const std::string& outputLabel,
            const std::string& failureLabel)
        {
            // Any support-library exception, from the PATH lookup, the process start or the wait,
            // is logged with failureLabel and becomes -1, so callers see one failure value.
            try
            {
                const auto result = runChild(
                    systemctl(), { verb, serviceName }, milliseconds(1000), 60, log4cplus::ERROR_LOG_LEVEL, timeoutMessage);
                LOGDEBUG(getZylDownloaderLogger(), outputLabel << result.output);
                return result.exitCode;
            }
            catch (const Common::Exceptions::IException& exception)
            {
                LOGERROR(getZylDownloaderLogger(), failureLabel << exception.what_with_location());
                return -1;
            }
        }

        const auto& pathManager()
        {
            return Common::ApplicationConfiguration::applicationPathManager();
        }
    } // namespace

    void ZylDownloaderUtils::allowUpdateSchedulerAccess(const std::string& lockFilePath)
    {
        auto* permissions = Common::FileSystem::filePermissions();
        try
        {
            // Only probes that the group exists; the id is discarded, and a failed lookup marks a
            // run without the product group.
            permissions->getGroupId(tarvex::group);
        }
        catch (const Common::FileSystem::IFileSystemException&)
        {
            LOGDEBUG(
                getZylDownloaderLogger(), "The group " << tarvex::group << " does not exist, indicating running via Bryndle");
            return;
        }
        try
        {
            // Ownership changes before the mode; if chown throws, chmod is skipped and only a
            // warning is logged, so the update run goes on.
            permissions->chown(lockFilePath, "root", tarvex::group);
            permissions->chmod(lockFilePath, 0660);
        }
        catch (const Common::FileSystem::IFileSystemException& exception)
        {
            LOGWARN(
                getZylDownloaderLogger(),
                "Could not change lock file permissions for Update Scheduler to access: " << exception.what_with_location());
        }
    }

    bool ZylDownloaderUtils::isProductRunning()
    {
        const auto& logger = getZylDownloaderLogger();
        try
        {
            // Exit code 0 from systemctl status means the unit is active; any other code, a
            // timeout or an exception reads as not running.
            const auto result = runChild(
                systemctl(), { "status", serviceName }, milliseconds(100), 20, log4cplus::ERROR_LOG_LEVEL,
                "Timeout getting product status");
            LOGDEBUG(logger, "systemctl status tarvex-wdr output: " << result.output);
            return result.exitCode == 0;
        }
        catch (const Common::Exceptions::IException& exception)
        {
            LOGERROR(logger, "Failed to check if product was running with error: " << exception.what_with_location());
            return false;
        }
    }

    void ZylDownloaderUtils::stopProduct()
    {
        const int exitCode =
            changeService("stop", "Timeout waiting for product to stop", "systemctl stop output: ", "Failed to stop product with error: ");
        // A nonzero code includes -1 from changeService, whose error is already logged, so only
        // the code is added here.
        if (exitCode != 0)
        {
            LOGDEBUG(getZylDownloaderLogger(), "systemctl stop tarvex-wdr exit code: " << exitCode);
            return;
        }
        LOGINFO(getZylDownloaderLogger(), "Successfully stopped product");
    }

    int ZylDownloaderUtils::startProduct()
    {
        const int exitCode = changeService(
            "restart", "Timeout waiting for product to start", "systemctl restart output: ", "Failed to start product with error: ");
        if (exitCode != 0)
        {
            LOGWARN(getZylDownloaderLogger(), "systemctl restart tarvex-wdr failed");
            LOGDEBUG(getZylDownloaderLogger(), "systemctl restart tarvex-wdr exit code: " << exitCode);
        }
        return exitCode;
    }

    bool ZylDownloaderUtils::isComponentIsRunning(const std::string& component)
    {
        try
        {
            // The watchdog control program runs from its configured path, with a 2 s limit (1000
            // ms × 2).
            const auto result = runChild(
                pathManager().getWatchdogControlProgramPath(), { "isrunning", component }, milliseconds(1000), 2,
                log4cplus::WARN_LOG_LEVEL, "Timeout waiting for hutctl IsRunning to return");
            return result.exitCode == 0;
        }
        catch (const Common::Process::IProcessException& exception)
        {
            LOGERROR(
                getZylDownloaderLogger(),
                "Failed to check if component was running with error: " << exception.what_with_location());
            return false;
        }
    }

    bool ZylDownloaderUtils::waitForComponentToRun(const std::string& component)
    {
        const auto& logger = getZylDownloaderLogger();
        LOGINFO(logger, "Checking if component " << component << " is running");
        // Queries run back to back with no pause, so the limit is 30 attempts rather than a fixed
        // time; the first success ends the loop.
        for (int query = 0; query < componentQueries; ++query)
        {
            if (isComponentIsRunning(component))
            {
                LOGDEBUG(logger, "Component " << component << " is running");
                return true;
            }
        }
        LOGERROR(logger, "Component " << component << " is not running");
        return false;
    }

    std::vector<std::string> ZylDownloaderUtils::checkUpdatedComponentsAreRunning()
    {
        const std::string trackerPath = pathManager().getTrackerFilePath();
        auto* fileSystem = Common::FileSystem::fileSystem();
        // No tracker file means no components were recorded, so none is reported as not running.
        if (!fileSystem->isFile(trackerPath))
        {
            return {};
        }
        const auto& logger = getZylDownloaderLogger();
        LOGINFO(logger, "Checking that updated components are running");
        std::vector<std::string> lines;
        try
        {
            lines = fileSystem->readLines(trackerPath);
        }
        catch (const std::exception& exception)
        {
            // The installers have run and decided the update's outcome; a tracker that cannot
            // be read names no component that failed.
            LOGWARN(
                logger,
                "Could not read tracker file " << trackerPath << " to check the updated components: " << exception.what());
            return {};
        }
        std::vector<std::string> notRunning;
        for (const auto& line : lines)
        {
            // A line must split into exactly two fields, e.g. "av,AV product" gives component "av"
            // and reported name "AV product"; "av" or "a,b,c" is skipped.
            const auto fields = Common::StringUtils::splitString(line, ",");
            if (fields.size() != 2)
            {
                LOGWARN(logger, "line " << line << " in tracker file " << trackerPath << " is malformed, discarding it");
                continue;
            }
            if (!waitForComponentToRun(fields[0]))
            {
                // The second field, not the component name, is what the caller receives for a
                // component that never came up.
                notRunning.push_back(fields[1]);
            }
        }
        return notRunning;
    }

    bool ZylDownloaderUtils::isEndpointPaused(const Common::Policy::UpdateSettings& settings)
    {
        // A pin on the primary subscription alone is enough; the product loop runs only when it
        // has none.
        if (!settings.primarySubscription.fixedVersion.empty())
        {
            return true;
        }
        for (const auto& product : settings.products)
        {
            if (!product.fixedVersion.empty())
            {
                return true;
            }
        }
        return false;
    }

    bool ZylDownloaderUtils::checkIfWeShouldForceUpdates(const Common::Policy::UpdateSettings& settings)
    {
        auto* fileSystem = Common::FileSystem::fileSystem();
        const bool paused = isEndpointPaused(settings);
        const std::string forcedMarker = pathManager().getForcedUpdateMarkerFilePath();
        // Trace: forceUpdate on, not paused, no marker returns true here; with the marker present,
        // or when paused, the forced-paused check below decides instead.
        if (!settings.forceUpdate)
        {
            // With forceUpdate off its marker is removed, even when the paused branch below then
            // returns true.
            fileSystem->removeFile(forcedMarker, true);
        }
        else if (!paused && !fileSystem->isFile(forcedMarker))
        {
            return true;
        }

        const std::string forcedPausedMarker = pathManager().getForcedPausedUpdateMarkerFilePath();
        if (settings.forcePausedUpdate)
        {
            // True only for a paused endpoint without the paused marker; that marker is kept while
            // the setting stays on.
            return paused && !fileSystem->isFile(forcedPausedMarker);
        }
        fileSystem->removeFile(forcedPausedMarker, true);
        return false;
    }
} // namespace ZylDownloader
