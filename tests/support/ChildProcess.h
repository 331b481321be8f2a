#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace TestSupport
{
    struct ChildOptions
    {
        // Collect what the child writes to stdout and stderr; otherwise it shares ours.
        bool captureOutput = true;
        // The child is killed (SIGKILL) when it runs longer; timedOut is then set.
        std::chrono::milliseconds timeout{ 30000 };
    };

    struct ChildOutcome
    {
        bool exited = false;  // ended through exit(); exitCode is then valid
        int exitCode = -1;
        int signal = 0;       // the signal that ended it, 0 when it exited
        bool timedOut = false;
        std::string out;      // captured standard output
        std::string err;      // captured standard error
        // Peak resident set of the child in KiB (wait4). A forked child starts with the
        // parent's resident pages, and that peak survives an exec.
        long maxResidentKiB = 0;
    };

    // Runs body in a forked child process and waits for it. The child exits with body's
    // result (its low 8 bits); an exception escaping body is written to stderr and gives 250.
    // The child leaves through _exit, so no static destructor or test-framework handler of
    // the parent runs twice. For tests that change the umask, the environment or a
    // process-wide singleton without touching the test process.
    ChildOutcome runInChild(const std::function<int()>& body, const ChildOptions& options = {});

    // Peak resident set of the calling process so far, in KiB (getrusage).
    long peakResidentKiB();

    struct MeasuredRun
    {
        ChildOutcome child;      // how the child ended, with what it wrote to stderr
        std::string result;      // what the body returned
        long peakGrowthKiB = -1; // how far the child's peak resident set rose while the body ran
        std::chrono::milliseconds elapsed{ 0 };
    };

    // Runs body in a forked child and measures how much memory it took: for tests that a
    // request or a run stays small whatever a server sends. A forked child starts from the
    // parent's resident pages, so only the rise above them counts; `prepare` runs in the child
    // before the measurement starts (for example an ordinary request, so that the one-time
    // set-up of TLS and of the sanitizers' bookkeeping is not counted).
    MeasuredRun runMeasuringMemory(
        const std::function<void()>& prepare,
        const std::function<std::string()>& body,
        const ChildOptions& options = {});

    // Runs a program with the given arguments (argv[0] is the path; no shell) in a child.
    // A program that cannot be executed makes the child exit with 127.
    ChildOutcome runProgram(
        const std::string& path,
        const std::vector<std::string>& arguments,
        const ChildOptions& options = {});
} // namespace TestSupport
