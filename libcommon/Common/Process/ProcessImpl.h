#pragma once

#include "Common/Process/IProcess.h"

#include <sys/types.h>

namespace Common::Process
{
    // The real child process, made with fork and execve.
    class ProcessImpl : public IProcess
    {
    public:
        ProcessImpl() = default;
        // A child that still runs is killed and reaped, so that none is left behind.
        ~ProcessImpl() override;
        ProcessImpl(const ProcessImpl&) = delete;
        ProcessImpl& operator=(const ProcessImpl&) = delete;

        void exec(
            const std::string& path,
            const std::vector<std::string>& arguments,
            const EnvironmentPairs& extraEnvironment,
            std::optional<uid_t> userId,
            std::optional<gid_t> groupId) override;
        ProcessStatus wait(milli period, int attempts) override;
        void kill(int graceSeconds) override;
        int exitCode() override;
        std::string output() override;

    private:
        bool started() const { return pid_ > 0; }
        void requireStarted() const;
        bool tryReap();
        void readAvailableOutput();
        // Waits up to timeout for output or the end of the child, reading what arrives.
        void pump(milli timeout);
        void waitUntilEnded();
        void signalGroup(int signal) const;
        void closeDescriptors();

        pid_t pid_ = -1;
        int outputFd_ = -1;  // read end of the child's stdout/stderr pipe, -1 at end of file
        int pidFd_ = -1;     // readable once the child has ended; -1 when the kernel lacks pidfd
        std::string path_;
        bool ended_ = false;
        bool killed_ = false;
        int status_ = 0;
        int reapError_ = 0;  // errno of a waitpid that found no child: the status is lost

        std::string output_;
    };
} // namespace Common::Process
