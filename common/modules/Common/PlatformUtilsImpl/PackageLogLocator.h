#pragma once

#include "Common/Result/Result.h"
#include "Common/Threads/NotifyPipe.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Common::PlatformUtilsImpl
{
    using LastUpdateResult = Common::Result<std::int64_t, std::string>;

    // Finds when software was last installed or updated on the host, from the package
    // manager present: rpm's newest package install time, or on dpkg hosts the newest
    // modification time among the entries of /usr/share/doc. The package manager's log is
    // watched only to notice changes: while its modification time stays the same, the last
    // outcome (a time or a failure) is given again without asking the package manager.
    class PackageLogLocator
    {
    public:
        // Detects the package manager and its log through the process's file system. A
        // missing package manager or log is no error here: it becomes the failure that
        // getLastUpdateTime gives.
        PackageLogLocator();

        // The time (seconds since the epoch) or why it cannot be told. An rpm query stops
        // early when the notify pipe (may be null) is notified. Exceptions of the file system
        // and the process runner pass out.
        LastUpdateResult getLastUpdateTime(const std::shared_ptr<Common::Threads::NotifyPipe>& notifyPipe);

        // True when the log's modification time differs from the one seen at the previous
        // check, or was never seen; false when it cannot be read.
        bool hasLogChanged();

        LastUpdateResult queryRpmInstallTimes(const std::shared_ptr<Common::Threads::NotifyPipe>& notifyPipe);
        LastUpdateResult parseRpmInstallTimes(const std::string& output);
        LastUpdateResult scanDocDirectory();

        const std::string& watchedLog() const { return logPath; }
        const std::string& queryProgram() const { return queryPath; }

    private:
        enum class Detection
        {
            found,
            noLog,
            absent,
        };
        Detection detectRpm();
        Detection detectDpkg();

        std::string logPath;
        std::optional<std::int64_t> logModifiedTime;
        std::int64_t lastUpdateTime = 0;
        std::string queryPath;
        std::string errorMessage;
        // Outcome of the last query, given again while the log is unchanged.
        std::optional<LastUpdateResult> lastOutcome;
    };
} // namespace Common::PlatformUtilsImpl
