#include "Common/Process/ProcessImpl.h"

#include "Common/Process/IProcessException.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <poll.h>
#include <pwd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace Common::Process
{
    namespace
    {
        using Clock = std::chrono::steady_clock;

        // Pause between checks for a child that has closed its output, when the kernel
        // offers no pidfd to wait on.
        constexpr milli reapTick{ 5 };

        std::string systemErrorText(int error) { return std::strerror(error); }

        // NUL-terminated copies for execve, made before fork so that the child only calls
        // async-signal-safe functions.
        class CStringArray
        {
        public:
            explicit CStringArray(std::vector<std::string> strings) : strings_(std::move(strings))
            {
                for (auto& s : strings_)
                {
                    pointers_.push_back(s.data());
                }
                pointers_.push_back(nullptr);
            }
            char* const* get() { return pointers_.data(); }

        private:
            std::vector<std::string> strings_;
            std::vector<char*> pointers_;
        };

        std::vector<std::string> mergedEnvironment(const EnvironmentPairs& extra)
        {
            std::map<std::string, std::string> byName;
            std::vector<std::string> order;
            for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
            {
                const std::string text(*entry);
                const auto name = text.substr(0, text.find('='));
                if (byName.emplace(name, text).second)
                {
                    order.push_back(name);
                }
            }
            for (const auto& [name, value] : extra)
            {
                if (byName.find(name) == byName.end())
                {
                    order.push_back(name);
                }
                byName[name] = name + "=" + value;
            }
            std::vector<std::string> result;
            for (const auto& name : order)
            {
                result.push_back(byName[name]);
            }
            return result;
        }

        int openPidFd(pid_t pid)
        {
#ifdef SYS_pidfd_open
            const long fd = ::syscall(SYS_pidfd_open, pid, 0);
            if (fd >= 0)
            {
                ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
                return static_cast<int>(fd);
            }
#else
            (void)pid;
#endif
            return -1;
        }

        struct ChildSetup
        {
            int outputFd;
            int inputFd;
            std::optional<uid_t> userId;
            std::optional<gid_t> groupId;
        };

        // The group a child runs with: the one given, else the primary group of a user that
        // changes. A user without an account entry has no group to take and is refused.
        std::optional<gid_t> groupForChild(const std::string& path, std::optional<uid_t> userId,
                                           std::optional<gid_t> groupId)
        {
            if (groupId || !userId || *userId == ::geteuid())
            {
                return groupId;
            }
            passwd entry{};
            passwd* found = nullptr;
            std::vector<char> buffer(16384);
            const int error = ::getpwuid_r(*userId, &entry, buffer.data(), buffer.size(), &found);
            if (error != 0 || found == nullptr)
            {
                throw IProcessException(
                    TARVEX_LOCATION,
                    "Cannot start " + path + " as user " + std::to_string(*userId) +
                        ": no group given and the user has no account entry" +
                        (error != 0 ? " (" + systemErrorText(error) + ")" : std::string()));
            }
            return entry.pw_gid;
        }

        // Runs in the forked child: only async-signal-safe calls until execve.
        [[noreturn]] void becomeChild(const ChildSetup& setup, const char* path, char* const* argv, char* const* envp)
        {
            ::setpgid(0, 0);
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGPIPE, SIG_DFL);
            // An ignored SIGCHLD would be inherited through exec, and the program could then
            // not learn how its own children ended.
            ::signal(SIGCHLD, SIG_DFL);
            if (::dup2(setup.inputFd, STDIN_FILENO) < 0 || ::dup2(setup.outputFd, STDOUT_FILENO) < 0 ||
                ::dup2(setup.outputFd, STDERR_FILENO) < 0)
            {
                ::_exit(errno);
            }
            // A change of user also takes the group exec resolved for it, and drops the
            // supplementary groups, so that nothing of root's groups stays with the child.
            const bool userChanges = setup.userId && *setup.userId != ::geteuid();
            if (setup.groupId && (userChanges || *setup.groupId != ::getegid()))
            {
                const gid_t group = *setup.groupId;
                if ((::geteuid() == 0 && ::setgroups(1, &group) != 0) || ::setgid(group) != 0)
                {
                    ::_exit(errno);
                }
            }
            if (userChanges && ::setuid(*setup.userId) != 0)
            {
                ::_exit(errno);
            }
            ::execve(path, argv, envp);
            ::_exit(errno);
        }
    } // namespace

    ProcessImpl::~ProcessImpl()
    {
        try
        {
            if (started() && !ended_)
            {
                kill(1);
            }
        }
        catch (...)
        {
            // A destructor cannot report; the child has been signalled as far as possible.
        }
        closeDescriptors();
    }

    void ProcessImpl::exec(
        const std::string& path,
        const std::vector<std::string>& arguments,
        const EnvironmentPairs& extraEnvironment,
        std::optional<uid_t> userId,
        std::optional<gid_t> groupId)
    {
        if (started() && !ended_)
        {
            throw IProcessException(TARVEX_LOCATION, "Process is already running: " + path);
        }
        const std::optional<gid_t> childGroup = groupForChild(path, userId, groupId);
        std::vector<std::string> argvStrings{ path };
        argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
        CStringArray argv(std::move(argvStrings));
        CStringArray envp(mergedEnvironment(extraEnvironment));

        int pipeEnds[2];
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        {
            throw IProcessException(TARVEX_LOCATION, "Failed to create output pipe: " + systemErrorText(errno));
        }
        const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (devNull < 0)
        {
            const int error = errno;
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
            throw IProcessException(TARVEX_LOCATION, "Failed to open /dev/null: " + systemErrorText(error));
        }

        closeDescriptors();
        output_.clear();
        ended_ = false;
        killed_ = false;
        status_ = 0;
        reapError_ = 0;
        path_ = path;

        const pid_t pid = ::fork();
        if (pid == 0)
        {
            becomeChild({ pipeEnds[1], devNull, userId, childGroup }, argv.get()[0], argv.get(), envp.get());
        }
        const int forkError = errno;
        ::close(pipeEnds[1]);
        ::close(devNull);
        if (pid < 0)
        {
            ::close(pipeEnds[0]);
            throw IProcessException(TARVEX_LOCATION, "Failed to start " + path + ": " + systemErrorText(forkError));
        }
        pid_ = pid;
        outputFd_ = pipeEnds[0];
        ::fcntl(outputFd_, F_SETFL, ::fcntl(outputFd_, F_GETFL) | O_NONBLOCK);
        pidFd_ = openPidFd(pid);
    }

    ProcessStatus ProcessImpl::wait(milli period, int attempts)
    {
        if (!started())
        {
            return ProcessStatus::NOTSTARTED;
        }
        const auto deadline = Clock::now() + period * std::max(attempts, 0);
        while (!tryReap())
        {
            const auto left = deadline - Clock::now();
            if (left.count() <= 0)
            {
                return ProcessStatus::RUNNING;
            }
            pump(std::chrono::ceil<milli>(left));
        }
        return ProcessStatus::FINISHED;
    }

    void ProcessImpl::kill(int graceSeconds)
    {
        if (!started() || tryReap())
        {
            return;
        }
        killed_ = true;
        signalGroup(SIGTERM);
        if (wait(milli(1000) * std::max(graceSeconds, 0), 1) != ProcessStatus::FINISHED)
        {
            signalGroup(SIGKILL);
        }
        waitUntilEnded();
    }

    int ProcessImpl::exitCode()
    {
        requireStarted();
        waitUntilEnded();
        if (reapError_ != 0)
        {
            // Never a success by default: the child's end was not seen, so nothing is known.
            throw IProcessException(
                TARVEX_LOCATION, "Exit status of " + path_ + " is unknown: " + systemErrorText(reapError_));
        }
        if (WIFSIGNALED(status_))
        {
            return 128 + WTERMSIG(status_);
        }
        const int code = WEXITSTATUS(status_);
        // A child that handled SIGTERM and then exited still counts as killed.
        return killed_ ? 128 + SIGTERM : code;
    }

    std::string ProcessImpl::output()
    {
        requireStarted();
        waitUntilEnded();
        return output_;
    }

    void ProcessImpl::requireStarted() const
    {
        if (!started())
        {
            throw IProcessException(TARVEX_LOCATION, "No process has been started");
        }
    }

    bool ProcessImpl::tryReap()
    {
        if (ended_)
        {
            return true;
        }
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == 0 || (done < 0 && errno == EINTR))
        {
            return false;
        }
        // done < 0 otherwise means the child is gone already without its status reaching us
        // (reaped elsewhere, or SIGCHLD ignored): it has ended, but how is unknown.
        if (done == pid_)
        {
            status_ = status;
        }
        else
        {
            reapError_ = errno;
        }
        ended_ = true;
        // The child has ended: take what is in the pipe now. Output that descendants still
        // write later is not waited for.
        readAvailableOutput();
        closeDescriptors();
        return true;
    }

    void ProcessImpl::readAvailableOutput()
    {
        char buffer[8192];
        while (outputFd_ >= 0)
        {
            const ssize_t got = ::read(outputFd_, buffer, sizeof(buffer));
            if (got > 0)
            {
                output_.append(buffer, static_cast<std::size_t>(got));
            }
            else if (got < 0 && errno == EINTR)
            {
                continue;
            }
            else
            {
                if (got == 0)
                {
                    ::close(outputFd_);
                    outputFd_ = -1;
                }
                return;
            }
        }
    }

    void ProcessImpl::pump(milli timeout)
    {
        pollfd fds[2];
        nfds_t count = 0;
        if (outputFd_ >= 0)
        {
            fds[count++] = { outputFd_, POLLIN, 0 };
        }
        if (pidFd_ >= 0)
        {
            fds[count++] = { pidFd_, POLLIN, 0 };
        }
        if (pidFd_ < 0)
        {
            timeout = std::min(timeout, reapTick);
        }
        if (count == 0)
        {
            std::this_thread::sleep_for(timeout);
            return;
        }
        if (::poll(fds, count, static_cast<int>(timeout.count())) > 0)
        {
            readAvailableOutput();
        }
    }

    void ProcessImpl::waitUntilEnded()
    {
        while (!tryReap())
        {
            pump(milli(1000));
        }
    }

    void ProcessImpl::signalGroup(int signal) const
    {
        // The child leads its own process group, unless it has not got that far yet.
        if (::kill(-pid_, signal) != 0)
        {
            ::kill(pid_, signal);
        }
    }

    void ProcessImpl::closeDescriptors()
    {
        for (int* fd : { &outputFd_, &pidFd_ })
        {
            if (*fd >= 0)
            {
                ::close(*fd);
                *fd = -1;
            }
        }
    }
} // namespace Common::Process
