/*
 * Starts a server program as a forked child whose output is appended to a log file. It tracks
 * whether the child has been reaped, so running, stop and the destructor can each be called
 * repeatedly. running does a non-blocking waitpid and latches reaped_ once the child is gone. stop
 * relies on that to decide between returning, waiting out the grace period and killing, and
 * waitUntil polls a readiness check against the same state.
 */
#include "tests/support/BackgroundProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace TestSupport
{
    void clearProxyEnvironment()
    {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                 "ALL_PROXY", "NO_PROXY"})
        {
            ::unsetenv(name);
        }
    }

    BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const std::string& logPath)
    {
        if (argv.empty())
        {
            throw std::invalid_argument("BackgroundProcess needs a program");
        }
        clearProxyEnvironment();
        // Everything the child needs is prepared before fork: after it only async-signal-safe
        // calls are allowed in a threaded process.
        std::vector<char*> args;
        for (const auto& arg : argv)
        {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        // O_CLOEXEC keeps this descriptor out of the exec'd program except through the dup2
        // copies, which do not carry the flag. O_APPEND lets several runs share one log.
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (log < 0)
        {
            throw std::system_error(errno, std::generic_category(), "cannot open " + logPath);
        }
        const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0)
        {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The parent may have died before prctl took effect, and then no death signal would
            // ever come. A changed parent pid shows that, and the child leaves at once.
            if (::getppid() != parent)
            {
                ::_exit(127);
            }
            ::setpgid(0, 0);
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        // errno is saved here because the close calls below may overwrite it before a fork failure
        // is reported.
        const int forkError = errno;
        ::close(log);
        ::close(devNull);
        if (pid_ < 0)
        {
            throw std::system_error(forkError, std::generic_category(), "fork");
        }
    }

    BackgroundProcess::~BackgroundProcess()
    {
        stop();
    }

    bool BackgroundProcess::running()
    {
        if (reaped_)
        {
            return false;
        }
        int status = 0;
        const pid_t result = ::waitpid(pid_, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, which counts as reaped, so later
        // calls return false without calling waitpid.
        if (result == pid_ || (result < 0 && errno == ECHILD))
        {
            reaped_ = true;
        }
        return !reaped_;
    }

    void BackgroundProcess::stop(std::chrono::milliseconds grace)
    {
        if (!running())
        {
            return;
        }
        ::kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + grace;
        // Polling every 5 ms, the default 2000 ms grace gives the server up to about 400 checks to
        // exit after SIGTERM.
        while (running() && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (running())
        {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            reaped_ = true;
        }
    }

    bool waitUntil(BackgroundProcess& process, const std::function<bool()>& ready, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (ready())
            {
                return true;
            }
            // ready is asked once more after the process has ended, so a readiness sign left just
            // before exit still counts.
            if (!process.running())
            {
                return ready();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return ready();
    }

    std::string readWholeFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }
} // namespace TestSupport
