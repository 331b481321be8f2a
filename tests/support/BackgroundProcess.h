#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace TestSupport
{
    // Removes the proxy variables a developer's shell may carry (http_proxy, https_proxy,
    // all_proxy, no_proxy in both spellings), so that no test client reaches a real proxy.
    // The test servers call it when they start; tests that need a variable set it afterwards.
    void clearProxyEnvironment();

    // A server process that the tests start and stop: standard output and error go to a log
    // file, it gets the current environment without proxy variables, and it is killed when the
    // test process dies (PR_SET_PDEATHSIG), so no stray server outlives a crashed test.
    class BackgroundProcess
    {
    public:
        // argv[0] is an absolute path; nothing is looked up in PATH.
        BackgroundProcess(const std::vector<std::string>& argv, const std::string& logPath);
        ~BackgroundProcess();
        BackgroundProcess(const BackgroundProcess&) = delete;
        BackgroundProcess& operator=(const BackgroundProcess&) = delete;

        pid_t pid() const { return pid_; }
        // False once the process has ended (it is reaped then).
        bool running();
        // SIGTERM, a short grace, then SIGKILL; idempotent.
        void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

    private:
        pid_t pid_ = -1;
        bool reaped_ = false;
    };

    // Polls `ready` every few milliseconds until it returns true (returns true), the process
    // ends or the time-out passes (then returns what `ready` says one last time).
    bool waitUntil(BackgroundProcess& process, const std::function<bool()>& ready, std::chrono::milliseconds timeout);

    // Text of a whole file, or "" when it cannot be read.
    std::string readWholeFile(const std::string& path);
} // namespace TestSupport
