/*
 * Runs a function or program in a forked child and reports how it ended. runInChild creates two
 * pipes, flushes the stdio buffers and forks. In the child, runChildBody redirects stdout and
 * stderr into the pipes and leaves through _exit. The parent closes its write ends, collect drains
 * both pipes with poll until end of file or the deadline, and reap then waits for the child with
 * wait4, killing it once that same deadline passes. runMeasuringMemory and runProgram are both
 * built on runInChild.
 */
#include "tests/support/ChildProcess.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport
{
    namespace
    {
        // Owns both ends of a pipe; an end set to -1 is already closed, so closing twice does
        // nothing.
        class Pipe
        {
        public:
            Pipe()
            {
                // O_CLOEXEC means a program started by execv inherits only the dup2 copies on
                // stdout and stderr, since dup2 clears the flag on the copy.
                if (::pipe2(ends_.data(), O_CLOEXEC) != 0)
                {
                    throw std::runtime_error("pipe2 failed");
                }
            }
            ~Pipe()
            {
                closeRead();
                closeWrite();
            }
            Pipe(const Pipe&) = delete;
            Pipe& operator=(const Pipe&) = delete;

            int readEnd() const { return ends_[0]; }
            int writeEnd() const { return ends_[1]; }
            void closeRead() { closeEnd(0); }
            void closeWrite() { closeEnd(1); }

        private:
            void closeEnd(int which)
            {
                if (ends_[which] >= 0)
                {
                    ::close(ends_[which]);
                    ends_[which] = -1;
                }
            }
            std::array<int, 2> ends_{ -1, -1 };
        };

        [[noreturn]] void runChildBody(const std::function<int()>& body, Pipe* out, Pipe* err)
        {
            // runInChild passes out and err both set or both null, so only out is checked.
            if (out != nullptr)
            {
                ::dup2(out->writeEnd(), STDOUT_FILENO);
                ::dup2(err->writeEnd(), STDERR_FILENO);
            }
            int code = 250;
            try
            {
                code = body();
            }
            catch (const std::exception& e)
            {
                std::cerr << "exception escaped the child's body: " << e.what() << std::endl;
            }
            catch (...)
            {
                std::cerr << "unknown exception escaped the child's body" << std::endl;
            }
            std::cout.flush();
            std::cerr.flush();
            // _exit neither flushes stdio nor runs destructors, so buffered output is pushed out
            // first. The exit status keeps only the low 8 bits, so a body returning 300 ends with
            // code 44.
            std::fflush(nullptr);
            ::_exit(code & 0xff);
        }

        // Reads both pipes until the child closes them or the deadline passes.
        bool collect(Pipe& out, Pipe& err, ChildOutcome& outcome, std::chrono::steady_clock::time_point deadline)
        {
            std::array<pollfd, 2> fds{ { { out.readEnd(), POLLIN, 0 }, { err.readEnd(), POLLIN, 0 } } };
            std::array<std::string*, 2> targets{ &outcome.out, &outcome.err };
            int open = 2;
            // A pipe reaches end of file only when every holder of its write end has closed it,
            // including anything the child started that inherited stdout or stderr. A finished
            // pipe's fd is set to -1, which poll ignores.
            while (open > 0)
            {
                // Milliseconds are truncated, so less than 1 ms left counts as expired and collect
                // reports a time-out.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                {
                    return false;
                }
                const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
                if (ready < 0 && errno == EINTR)
                {
                    continue;
                }
                for (std::size_t i = 0; i < fds.size(); ++i)
                {
                    if (fds[i].fd < 0 || fds[i].revents == 0)
                    {
                        continue;
                    }
                    char buffer[4096];
                    const ssize_t got = ::read(fds[i].fd, buffer, sizeof(buffer));
                    if (got > 0)
                    {
                        targets[i]->append(buffer, static_cast<std::size_t>(got));
                    }
                    else if (got == 0 || errno != EINTR)
                    {
                        fds[i].fd = -1;
                        --open;
                    }
                }
            }
            return true;
        }

        // Waits for the child until the deadline, then kills it.
        int reap(pid_t pid, std::chrono::steady_clock::time_point deadline, bool& timedOut, rusage& usage)
        {
            int status = 0;
            while (true)
            {
                // With WNOHANG, wait4 returns 0 while the child runs, so the loop checks every 1
                // ms. Once the child is reaped, usage holds its resource use.
                const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
                if (done == pid)
                {
                    return status;
                }
                if (done < 0 && errno != EINTR)
                {
                    throw std::runtime_error("waitpid failed");
                }
                // After a time-out in collect the deadline has already passed, so the child is
                // killed again and waited for at once.
                if (std::chrono::steady_clock::now() >= deadline)
                {
                    timedOut = true;
                    ::kill(pid, SIGKILL);
                    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR)
                    {
                    }
                    return status;
                }
                ::usleep(1000);
            }
        }
    } // namespace

    ChildOutcome runInChild(const std::function<int()>& body, const ChildOptions& options)
    {
        Pipe out;
        Pipe err;
        // Flushing before fork keeps output buffered in this process from being written a second
        // time by the child, which inherits the buffers.
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid < 0)
        {
            throw std::runtime_error("fork failed");
        }
        if (pid == 0)
        {
            runChildBody(body, options.captureOutput ? &out : nullptr, options.captureOutput ? &err : nullptr);
        }
        // Without closing the parent's copies of the write ends, collect would never see end of
        // file.
        out.closeWrite();
        err.closeWrite();

        ChildOutcome outcome;
        const auto deadline = std::chrono::steady_clock::now() + options.timeout;
        if (options.captureOutput && !collect(out, err, outcome, deadline))
        {
            outcome.timedOut = true;
            ::kill(pid, SIGKILL);
        }
        rusage usage{};
        const int status = reap(pid, deadline, outcome.timedOut, usage);
        outcome.maxResidentKiB = usage.ru_maxrss;
        outcome.exited = WIFEXITED(status);
        // A child ended by a signal, including SIGKILL after a time-out, gets exitCode -1 and its
        // signal number.
        outcome.exitCode = outcome.exited ? WEXITSTATUS(status) : -1;
        outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return outcome;
    }

    long peakResidentKiB()
    {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }

    MeasuredRun runMeasuringMemory(
        const std::function<void()>& prepare,
        const std::function<std::string()>& body,
        const ChildOptions& options)
    {
        // Output is always captured here because the measurements and the result travel back on
        // the child's stdout.
        ChildOptions captured = options;
        captured.captureOutput = true;
        MeasuredRun run;
        run.child = runInChild(
            [&prepare, &body]() -> int
            {
                prepare();
                const long before = peakResidentKiB();
                const auto start = std::chrono::steady_clock::now();
                const std::string result = body();
                const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
                // First line: growth and time; the rest: the body's result.
                std::cout << peakResidentKiB() - before << ' ' << elapsed.count() << '\n' << result << std::flush;
                return 0;
            },
            captured);
        std::istringstream out(run.child.out);
        long growth = -1;
        long elapsedMs = 0;
        // For example, "12 7\nhello" gives a growth of 12 KiB and 7 ms, and since tellg is then 5,
        // the result is "hello". Anything that prepare writes to stdout first breaks the parse,
        // leaving peakGrowthKiB at -1 and result empty.
        if (run.child.exited && run.child.exitCode == 0 && out >> growth >> elapsedMs && out.get() == '\n')
        {
            run.peakGrowthKiB = growth;
            run.elapsed = std::chrono::milliseconds(elapsedMs);
            run.result = run.child.out.substr(static_cast<std::size_t>(out.tellg()));
        }
        return run;
    }

    ChildOutcome runProgram(const std::string& path, const std::vector<std::string>& arguments, const ChildOptions& options)
    {
        return runInChild(
            [&]() -> int
            {
                // The argument array is built in the child, from its own copies of path and
                // arguments, which stay alive until execv replaces the process.
                std::vector<char*> argv;
                argv.push_back(const_cast<char*>(path.c_str()));
                for (const auto& argument : arguments)
                {
                    argv.push_back(const_cast<char*>(argument.c_str()));
                }
                argv.push_back(nullptr);
                ::execv(path.c_str(), argv.data());
                // execv returns only when it fails.
                return 127;
            },
            options);
    }
} // namespace TestSupport
