/*
 * Carries one downloaded product through verification and installation and records the outcome.
 * setDistributePath, verify and install each move state_ forward, and any failure goes through
 * setError, which the report reads back through hasError, getError and getFailureText. install
 * runs install.sh from the distribute folder as a child process and waits for it with a time
 * limit. It keeps the output in the product's install log and, on a non-zero exit, passes the
 * output to recordInstallFailure.
 */
#include "ZylDownloader/zyldownloaderdata/DownloadedProduct.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/IFileSystemException.h"
#include "Common/FileSystem/PathUtils.h"
#include "Common/Process/IProcessException.h"
#include "Common/Process/ProcessFactory.h"
#include "ZylDownloader/zyldownloaderdata/Logger.h"
#include "ZylDownloader/zyldownloaderdata/VigrelFactory.h"

namespace ZylDownloader::zyldownloaderdata
{
    namespace
    {
        using Common::DownloadReport::INSTALLFAILED;

        // 1000 ms per wait period times 600 periods gives the 10-minute limit for an installer.
        constexpr std::chrono::milliseconds installerWaitPeriod{ 1000 };
        constexpr int installerWaitPeriods = 600;
        // Exit code 8 from the installer is taken as a failure to start it, which triggers the
        // "#!/bin/bash" hint.
        constexpr int execFormatError = 8;

        // Keeps an installer's output; a failure to do so never changes the outcome.
        bool writeOutput(const std::string& path, const std::string& output)
        {
            try
            {
                auto* fileSystem = Common::FileSystem::fileSystem();
                // The log's folder is created first so the write does not fail when the folder is
                // missing; only file system exceptions are caught.
                fileSystem->makedirs(Common::FileSystem::dirName(path));
                fileSystem->writeFile(path, output);
                return true;
            }
            catch (const Common::FileSystem::IFileSystemException& exception)
            {
                LOGWARN(
                    getZylDownloaderDataLogger(),
                    "Failed to write installer output to " << path << ": " << exception.what_with_location());
                return false;
            }
        }

        // Each piece between line feeds, the piece after the last one included.
        std::vector<std::string> outputLines(const std::string& output)
        {
            std::vector<std::string> lines;
            std::size_t start = 0;
            // E.g. "a\nb\n" gives "a", "b" and a final ""; an empty output gives one empty line.
            for (std::size_t end = output.find('\n'); end != std::string::npos; end = output.find('\n', start))
            {
                lines.push_back(output.substr(start, end - start));
                start = end + 1;
            }
            lines.push_back(output.substr(start));
            return lines;
        }
    } // namespace

    void DownloadedProduct::setError(const RepositoryError& error)
    {
        // hasError looks only at the description, so an error with an empty description sets
        // HasError without making hasError true.
        state_ = HasError;
        error_ = error;
    }

    void DownloadedProduct::setDistributePath(const std::string& path)
    {
        distributePath_ = path;
        state_ = Distributed;
    }

    std::string DownloadedProduct::getInstallerPath() const
    {
        return Common::FileSystem::join(distributePath_, "install.sh");
    }

    void DownloadedProduct::verify()
    {
        // The state becomes Verified before the check; a failure then moves it to HasError through
        // setError.
        state_ = Verified;
        const auto verifier = createVigrel();
        // Any result other than SIGNATURE_VERIFIED counts as a failure.
        if (verifier->verify(distributePath_) == IVigrel::SIGNATURE_VERIFIED)
        {
            LOGINFO(getZylDownloaderDataLogger(), "Product verified: " << getLine());
            return;
        }
        const std::string description = "Product " + getLine() + " failed signature verification";
        LOGERROR(getZylDownloaderDataLogger(), description);
        setError(RepositoryError{ description, "", INSTALLFAILED });
    }

    void DownloadedProduct::install(const std::vector<std::string>& installArguments)
    {
        const auto& logger = getZylDownloaderDataLogger();
        // As in verify, the state becomes Installed even when the installer then fails; setError
        // moves it to HasError.
        state_ = Installed;
        auto* fileSystem = Common::FileSystem::fileSystem();
        const auto& pathManager = Common::ApplicationConfiguration::applicationPathManager();
        const std::string installerPath = getInstallerPath();
        const std::string logPath = pathManager.getProductInstallLogFilePath(getLine());

        // A missing install.sh, or a directory with that name, fails at once, before any process
        // is started or any log is written.
        if (!fileSystem->exists(installerPath) || fileSystem->isDirectory(installerPath))
        {
            LOGERROR(logger, "Invalid installer path: " << installerPath);
            setError(RepositoryError{ "Invalid installer", "", INSTALLFAILED });
            return;
        }

        LOGINFO(logger, "Installing product: " << getLine() << " version: " << metadata_.getVersion());
        LOGDEBUG(logger, "Run installer: " << installerPath);
        fileSystem->makeExecutable(installerPath);

        std::string output;
        // -1 marks an installer that could not be run, so only a real exit code 0 counts as
        // success.
        int exitCode = -1;
        try
        {
            auto process = Common::Process::createProcess();
            process->exec(installerPath, installArguments, { { "TARVEX_INSTALL", pathManager.getInstallPath() } }, 0, 0);
            // On timeout the installer is killed, and its output and exit code are still read and
            // judged.
            if (process->wait(installerWaitPeriod, installerWaitPeriods) != Common::Process::ProcessStatus::FINISHED)
            {
                LOGERROR(logger, "Timeout waiting for installer " << installerPath << " to finish");
                process->kill();
            }
            output = process->output();
            exitCode = process->exitCode();
        }
        catch (const Common::Process::IProcessException& exception)
        {
            LOGERROR(logger, "Failed to run installer with error: " << exception.what_with_location());
            exitCode = -1;
        }

        // The output is written to the log on success and failure alike; a failed write only logs
        // a warning.
        if (writeOutput(logPath, output))
        {
            LOGDEBUG(logger, "Written " << getLine() << " installer output to " << logPath);
        }

        if (exitCode == 0)
        {
            LOGINFO(logger, "Product installed: " << getLine());
            return;
        }
        recordInstallFailure(output, exitCode, logPath);
    }

    void DownloadedProduct::recordInstallFailure(const std::string& output, int exitCode, const std::string& logPath)
    {
        const auto& logger = getZylDownloaderDataLogger();
        LOGERROR(logger, "Installation of " << getLine() << " failed.");
        for (const auto& line : outputLines(output))
        {
            // Empty lines and lines starting with "+" are skipped, and failureText_ ends as the
            // last remaining line with the product line as prefix. E.g. "+ cp a b\nerror: disk
            // full" gives "<line>: error: disk full". When no line remains, failureText_ keeps its
            // previous value.
            if (line.empty() || line[0] == '+')
            {
                continue;
            }
            failureText_ = getLine() + ": " + line;
            LOGERROR(logger, failureText_);
        }
        LOGERROR(logger, "See " << Common::FileSystem::basename(logPath) << " for the full installer output.");
        LOGDEBUG(logger, "Installer exit code: " << exitCode);

        // The full output is also kept in the separate install-failed log.
        writeOutput(
            Common::ApplicationConfiguration::applicationPathManager().getProductInstallFailedLogFilePath(getLine()),
            output);
        if (exitCode == execFormatError)
        {
            LOGERROR(logger, "Failed to run the installer. Hint: check first line starts with #!/bin/bash");
        }
        // The error is set last, after the output has been logged and saved.
        setError(RepositoryError{ "Product " + getLine() + " failed to install", "", INSTALLFAILED });
    }
} // namespace ZylDownloader::zyldownloaderdata
