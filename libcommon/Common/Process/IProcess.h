#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace Common::Process
{
    using milli = std::chrono::milliseconds;

    // Names and values added to (or replacing in) the environment the child inherits.
    using EnvironmentPairs = std::vector<std::pair<std::string, std::string>>;

    enum class ProcessStatus : int
    {
        RUNNING = 0,
        FINISHED = 1,
        NOTSTARTED = 2,
    };

    // One child process: started once, then waited for, killed, and read.
    class IProcess
    {
    public:
        virtual ~IProcess() = default;

        // Starts path (a full path; no shell, no PATH search) with the arguments, with the
        // parent's environment plus extraEnvironment, and with the given user and group ids
        // when set. Whenever the user changes, the child's only group is the group id given,
        // else that user's primary group; a user without an account entry and no group id
        // makes exec throw IProcessException. Standard output and error go to one pipe, read
        // into output(); standard input is /dev/null. When the program cannot be executed the
        // child exits with the errno value of the failed exec (2 for a missing file, 8 for a
        // script without an interpreter line, 13 for one that is not executable). Throws
        // IProcessException when no child can be made, or when a child of this object still
        // runs.
        virtual void exec(
            const std::string& path,
            const std::vector<std::string>& arguments,
            const EnvironmentPairs& extraEnvironment = {},
            std::optional<uid_t> userId = std::nullopt,
            std::optional<gid_t> groupId = std::nullopt) = 0;

        // Waits up to attempts periods for the child to end, collecting its output meanwhile.
        // FINISHED once it has ended, RUNNING when it still runs, NOTSTARTED before exec.
        virtual ProcessStatus wait(milli period, int attempts) = 0;

        // Ends the child and everything it started in its process group: SIGTERM, then
        // SIGKILL when it is still there after graceSeconds. Nothing happens when the child
        // has already ended.
        virtual void kill(int graceSeconds = 1) = 0;

        // Exit status of the child, waiting for it to end: its exit code, or 128 + the signal
        // that ended it. After kill() it is never 0. Throws IProcessException before exec, and
        // when the child's status could not be collected (it was reaped elsewhere, for example
        // because SIGCHLD is ignored): such an end is never reported as a success.
        virtual int exitCode() = 0;

        // Everything the child wrote to standard output and error, interleaved as written,
        // waiting for it to end first. Throws IProcessException before exec.
        virtual std::string output() = 0;
    };

    using IProcessPtr = std::unique_ptr<IProcess>;
} // namespace Common::Process
