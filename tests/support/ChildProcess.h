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
    };

    // Runs body in a forked child process and waits for it. The child exits with body's
    // result (its low 8 bits); an exception escaping body is written to stderr and gives 250.
    // The child leaves through _exit, so no static destructor or test-framework handler of
    // the parent runs twice. For tests that change the umask, the environment or a
    // process-wide singleton without touching the test process.
    ChildOutcome runInChild(const std::function<int()>& body, const ChildOptions& options = {});

    // Runs a program with the given arguments (argv[0] is the path; no shell) in a child.
    // A program that cannot be executed makes the child exit with 127.
    ChildOutcome runProgram(
        const std::string& path,
        const std::vector<std::string>& arguments,
        const ChildOptions& options = {});
} // namespace TestSupport
