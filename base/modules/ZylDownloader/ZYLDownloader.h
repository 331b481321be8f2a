#pragma once

#include "Common/DownloadReport/DownloadReport.h"
#include "Common/Policy/UpdateSettings.h"

#include <chrono>
#include <string>
#include <tuple>

namespace ZylDownloader
{
    // The program: "ZylDownloader <update configuration> <report file>". Takes the run's lock,
    // runs the update and writes the report; returns the report's status, or -1 (bad
    // arguments), -2 (no report could be produced or written), -3, or the lock's error code.
    int main_entry(int argc, char** argv, std::chrono::milliseconds configurationReadPause);

    // Checks the output path, reads the previous report beside it, runs the update and
    // writes the report atomically (mode 0600). Throws ZylDownloaderException for an output
    // path that is a directory or whose directory is missing.
    int fileEntriesAndRunDownloader(
        const std::string& inputPath, const std::string& outputPath, std::chrono::milliseconds configurationReadPause);

    // Reads and validates the configuration (retried while it cannot be read or parsed), runs
    // the update and returns (exit code, report JSON, base downgraded). A previous
    // configuration that still does not parse after the last attempt is treated as absent.
    std::tuple<int, std::string, bool> configAndRunDownloader(
        const std::string& inputPath,
        const std::string& previousConfigurationPath,
        const std::string& previousReportText,
        std::chrono::milliseconds configurationReadPause,
        int readAttempts);

    Common::DownloadReport::DownloadReport runZYLDownloader(
        Common::Policy::UpdateSettings& settings,
        const Common::Policy::UpdateSettings& previousSettings,
        const Common::DownloadReport::DownloadReport& previousReport,
        bool supplementOnly);

    // The text of the directory's report file whose path sorts last; "" when there is none
    // or it cannot be read.
    std::string getPreviousDownloadReportData(const std::string& directory);

    // The configuration document for the log, redacted by Common::Redaction::redactDocument
    // (JWToken, passwords, tokens and the credentials of proxy URLs masked); a placeholder for a
    // text that is not a JSON document.
    std::string maskedConfigurationForLog(const std::string& configurationJson);
} // namespace ZylDownloader
