#pragma once

#include <functional>

namespace Common::Main
{
    // A program's own entry function, called with main's arguments.
    using EntryFunction = std::function<int(int argc, char** argv)>;

    // Exit codes of exceptions that escape the entry function, by the first matching type.
    enum ExitCode : int
    {
        IExceptionEscaped = 51,
        BadAllocEscaped = 52,
        BadCastEscaped = 53,
        BadTypeidEscaped = 54,
        BadExceptionEscaped = 55,
        OutOfRangeEscaped = 56,
        InvalidArgumentEscaped = 57,
        OverflowErrorEscaped = 58,
        IosBaseFailureEscaped = 59,
        StdExceptionEscaped = 60,
        UnknownExceptionEscaped = 61,
    };

    // Writes a backtrace of at most 15 frames and the escaping exception's text to standard
    // error, then aborts.
    [[noreturn]] void terminateHandler();

    // The body of every program's main: installs terminateHandler, sets SIGCHLD to its default
    // action (an inherited "ignore" would lose the exit codes of children), returns
    // entry(argc, argv), and turns an escaping exception into one line on standard error and
    // its ExitCode.
    int runMain(int argc, char** argv, const EntryFunction& entry);
} // namespace Common::Main
