/*
 * Finds the host's package manager and reports when software was last installed. The constructor
 * tries rpm and, only when rpm lacks a log, dpkg; this settles queryPath, logPath and
 * errorMessage. getLastUpdateTime then returns the cached outcome unless the chosen log's
 * modification time has changed. For rpm the answer is the newest install time from an rpm -qa
 * query run as a child process. For dpkg it is the newest modification time among the entries of
 * /usr/share/doc. Each outcome, failures included, is kept in lastOutcome, and each success also
 * sets lastUpdateTime.
 */
#include "Common/PlatformUtilsImpl/PackageLogLocator.h"

#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/IFileSystemException.h"
#include "Common/FileSystem/PathUtils.h"
#include "Common/PlatformUtilsImpl/PlatformUtils.h"
#include "Common/Process/ProcessFactory.h"
#include "Common/SystemCallWrapper/ISystemCallWrapper.h"
#include "Common/UtilityImpl/StringUtils.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace Common::PlatformUtilsImpl
{
    namespace
    {
        constexpr const char* docDirectory = "/usr/share/doc";
        constexpr const char* dpkgLog = "/var/log/dpkg.log";
        // Checked in this order; the first one that exists is used.
        const std::vector<std::string> rpmLogs{ "/var/log/dnf.log", "/var/log/zypper.log", "/var/log/yum.log" };
        // Makes rpm print one install time, in seconds since the epoch, per line for each package.
        const std::vector<std::string> rpmArguments{ "-qa", "--qf", "%{installtime}\n" };
        // Limits the number of wait calls made on the rpm query before it counts as not finished.
        constexpr int rpmPollLimit = 1200;
        // Upper bound on the entries listed from the doc directory.
        constexpr std::size_t docEntryLimit = 100000;

        // Used only in messages: an rpm path P gives "P -qa --qf %{installtime}" followed by a
        // line feed.
        std::string commandLine(const std::string& program)
        {
            std::string text = program;
            for (const auto& argument : rpmArguments)
            {
                text += " " + argument;
            }
            return text;
        }

        // std::stol's reading: leading white space, a sign, the digits; nothing when there are
        // no digits at the start or the number does not fit.
        std::optional<std::int64_t> leadingNumber(const std::string& text)
        {
            try
            {
                // Example: "1700000000 x" gives 1700000000, "abc" gives nothing, and a 30-digit
                // number gives nothing.
                return std::stoll(text);
            }
            catch (const std::invalid_argument&)
            {
                return std::nullopt;
            }
            catch (const std::out_of_range&)
            {
                return std::nullopt;
            }
        }
    } // namespace

    PackageLogLocator::PackageLogLocator()
    {
        const auto rpm = detectRpm();
        // rpm with a log settles everything; dpkg is not looked at.
        if (rpm == Detection::found)
        {
            return;
        }
        // rpm without any of its logs may be a tool on a dpkg host: dpkg is asked too, and
        // rpm's complaint stands only when dpkg is absent.
        const auto rpmComplaint = errorMessage;
        const auto dpkg = detectDpkg();
        if (dpkg == Detection::absent)
        {
            // If both are absent, the generic message is used; if rpm has no log and dpkg is
            // absent, rpm's message returns. A dpkg without a log keeps dpkg's own message,
            // whatever rpm did.
            errorMessage = rpm == Detection::noLog ? rpmComplaint : "Couldnt find package manager, checked rpm and dpkg";
        }
    }

    PackageLogLocator::Detection PackageLogLocator::detectRpm()
    {
        auto* fileSystem = Common::FileSystem::fileSystem();
        try
        {
            // Any IFileSystemException, from this lookup or from a log check, counts as rpm being
            // absent.
            queryPath = fileSystem->findCommandPath("rpm");
            for (const auto& log : rpmLogs)
            {
                if (fileSystem->isFile(log))
                {
                    logPath = log;
                    return Detection::found;
                }
            }
        }
        catch (const Common::FileSystem::IFileSystemException&)
        {
            return Detection::absent;
        }
        std::string checked;
        for (const auto& log : rpmLogs)
        {
            // Reached only when rpm exists but none of its logs does; this joins the three paths
            // with ", ".
            checked += (checked.empty() ? "" : ", ") + log;
        }
        errorMessage = "Couldn't find a log for rpm package manager, checked " + checked;
        return Detection::noLog;
    }

    PackageLogLocator::Detection PackageLogLocator::detectDpkg()
    {
        auto* fileSystem = Common::FileSystem::fileSystem();
        try
        {
            fileSystem->findCommandPath("dpkg");
            // scanDocDirectory lists queryPath, so dpkg's query target is the doc directory.
            queryPath = docDirectory;
            if (fileSystem->isFile(dpkgLog))
            {
                logPath = dpkgLog;
                // Clears a no-log message that rpm may have left.
                errorMessage.clear();
                return Detection::found;
            }
        }
        catch (const Common::FileSystem::IFileSystemException&)
        {
            return Detection::absent;
        }
        errorMessage = std::string("Couldn't find a log for dpkg package manager, checked ") + dpkgLog;
        return Detection::noLog;
    }

    bool PackageLogLocator::hasLogChanged()
    {
        const std::int64_t modified = Common::FileSystem::fileSystem()->lastModifiedTime(logPath);
        // -1 means the time could not be read; the stored time is left as it was.
        if (modified == -1)
        {
            return false;
        }
        // The first readable time counts as a change. Example: readings 100, 100, 120 give
        // changed, unchanged, changed.
        const bool changed = !logModifiedTime || *logModifiedTime != modified;
        logModifiedTime = modified;
        return changed;
    }

    LastUpdateResult PackageLogLocator::getLastUpdateTime(const std::shared_ptr<Common::Threads::NotifyPipe>& notifyPipe)
    {
        if (logPath.empty())
        {
            // Without a package manager, every call fails with the message settled by the
            // constructor.
            return LastUpdateResult::failure(errorMessage);
        }
        // Until a query has answered, nothing is known: a log that has not changed (or whose
        // time cannot be read) is no reason to report a time.
        if (!hasLogChanged() && lastOutcome)
        {
            // hasLogChanged runs on every call before lastOutcome is tested, so the stored time is
            // recorded even on the first call.
            return *lastOutcome;
        }
        // logPath equals dpkgLog only when the constructor chose dpkg.
        auto outcome = logPath == dpkgLog ? scanDocDirectory() : queryRpmInstallTimes(notifyPipe);
        // Failures are cached too, so a failed query is not repeated until the log changes.
        lastOutcome = outcome;
        return outcome;
    }

    LastUpdateResult PackageLogLocator::queryRpmInstallTimes(const std::shared_ptr<Common::Threads::NotifyPipe>& notifyPipe)
    {
        auto process = Common::Process::createProcess();
        const auto start = std::chrono::steady_clock::now();
        process->exec(queryPath, rpmArguments);

        bool finished = false;
        for (int poll = 0; poll < rpmPollLimit; ++poll)
        {
            if (process->wait(Common::Process::milli(50), 1) == Common::Process::ProcessStatus::FINISHED)
            {
                finished = true;
                break;
            }
            // A notification on the pipe ends the wait early and is handled like a timeout; with a
            // null pipe, only the poll limit applies.
            if (notifyPipe && notifyPipe->checkForNotification(Common::SystemCallWrapper::sysCallWrapper()))
            {
                break;
            }
        }

        if (!finished)
        {
            // Elapsed time is truncated to whole seconds for the message.
            const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
            // The child is killed whenever it has not finished, whether from the limit or from a
            // notification.
            process->kill(0);
            return LastUpdateResult::failure(
                "Process " + commandLine(queryPath) + " did not complete in " + std::to_string(elapsed.count()) +
                " seconds");
        }

        const auto output = process->output();
        const int status = process->exitCode();
        // A non-zero exit fails the query even when some times were printed.
        if (status != 0)
        {
            return LastUpdateResult::failure(
                "Process " + commandLine(queryPath) + " failed with exit code " + std::to_string(status));
        }
        return parseRpmInstallTimes(output);
    }

    LastUpdateResult PackageLogLocator::parseRpmInstallTimes(const std::string& output)
    {
        std::optional<std::int64_t> newest;
        for (const auto& line : Common::StringUtils::splitString(output, "\n"))
        {
            if (line.empty())
            {
                continue;
            }
            // Lines without a leading number are skipped, not treated as a failure.
            if (const auto time = leadingNumber(line))
            {
                // value_or makes the first time its own maximum. Example: 1700000000, then
                // 1690000000, keeps 1700000000.
                newest = std::max(newest.value_or(*time), *time);
            }
        }
        if (!newest)
        {
            return LastUpdateResult::failure("No packages processed successfully");
        }
        // lastUpdateTime changes only on success; failures leave the previous value.
        lastUpdateTime = *newest;
        return LastUpdateResult::success(lastUpdateTime);
    }

    LastUpdateResult PackageLogLocator::scanDocDirectory()
    {
        auto* fileSystem = Common::FileSystem::fileSystem();
        // The existence check uses docDirectory, while the listing uses queryPath; both hold the
        // same path whenever dpkg was chosen.
        if (!fileSystem->isDirectory(docDirectory))
        {
            return LastUpdateResult::failure(std::string(docDirectory) + " is not a directory");
        }
        std::optional<std::int64_t> newest;
        for (const auto& entry : fileSystem->listDirectoryEntries(queryPath, docEntryLimit))
        {
            // Entries whose names give no value from convertToUtf8 are skipped.
            if (!PlatformUtils::convertToUtf8(Common::FileSystem::basename(entry)))
            {
                continue;
            }
            const std::int64_t modified = fileSystem->lastModifiedTime(entry);
            // Entries whose time cannot be read are skipped, not treated as failures.
            if (modified != -1)
            {
                newest = std::max(newest.value_or(modified), modified);
            }
        }
        if (!newest)
        {
            // Also reached when every entry was skipped.
            return LastUpdateResult::failure(std::string("No packages processed successfully from ") + docDirectory);
        }
        lastUpdateTime = *newest;
        return LastUpdateResult::success(lastUpdateTime);
    }
} // namespace Common::PlatformUtilsImpl
