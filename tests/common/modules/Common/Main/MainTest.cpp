/*
 * Runs a helper program under the main wrapper in a child process, choosing its behaviour by a
 * single argument, and checks how the child ended, its exit code or signal, and its standard
 * error. The escaping-exception cases tie each exception type to one exact stderr line and an exit
 * code from 51 to 61. The terminate cases expect SIGABRT, with a backtrace printed before a line
 * naming what was thrown. One case starts the program by execv from a child that ignores SIGCHLD,
 * to show that the ignored disposition does not reach the program.
 */
#include "tests/support/ChildProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <ios>
#include <unistd.h>

using TestSupport::runProgram;
using testing::HasSubstr;

namespace
{
    // Every test starts the program named by MAIN_LADDER_PROGRAM, and only the arguments change
    // between tests.
    TestSupport::ChildOutcome runLadder(const std::vector<std::string>& arguments)
    {
        return runProgram(MAIN_LADDER_PROGRAM, arguments);
    }
} // namespace

TEST(MainWrapper, ReturnsTheEntryFunctionsCode)
{
    // With no argument the entry function returns 7, and the wrapper must pass that through as the
    // exit code while writing nothing to stderr.
    const auto outcome = runLadder({});
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitCode, 7);
    EXPECT_EQ(outcome.err, "");
}

TEST(MainWrapper, AnIgnoredSigchldIsNotInherited)
{
    // Started by a parent that ignores SIGCHLD, the program must still be able to collect the
    // exit codes of its own children.
    const auto outcome = TestSupport::runInChild(
        []
        {
            ::signal(SIGCHLD, SIG_IGN);
            // execv needs a null-terminated array of non-const strings; argv[0] is the program
            // path, and the sole argument selects the SIGCHLD check, which is expected to print
            // default.
            char* const arguments[] = { const_cast<char*>(MAIN_LADDER_PROGRAM), const_cast<char*>("sigchld"), nullptr };
            ::execv(MAIN_LADDER_PROGRAM, arguments);
            // Reached only if execv fails; 127 then becomes the outcome's exit code, so the check
            // below fails.
            return 127;
        });
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "default");
}

TEST(MainWrapper, MapsEachEscapingExceptionToItsLineAndCode)
{
    // Each case gives the argument that makes the program throw, the whole stderr line the wrapper
    // prints, and the exit code it maps that type to; the ios_base::failure line is built from
    // what() at run time because that text is implementation-defined.
    const struct
    {
        const char* argument;
        std::string line;
        int code;
    } cases[] = {
        { "iexception", "IException thrown and not caught: failed base/modules/x.cpp:12", 51 },
        { "bad_alloc", "Critical unhandled std::bad_alloc error, std::bad_alloc", 52 },
        { "bad_cast", "Critical unhandled std::bad_case error, std::bad_cast", 53 },
        { "bad_typeid", "Critical unhandled std::bad_typeid error, std::bad_typeid", 54 },
        { "bad_exception", "Critical unhandled std::bad_exception error, std::bad_exception", 55 },
        { "out_of_range", "Critical unhandled std::out_of_range error, index 9", 56 },
        { "invalid_argument", "Critical unhandled std::invalid_argument error, bad value", 57 },
        { "overflow_error", "Critical unhandled std::overflow_error error, too big", 58 },
        { "ios_failure",
          std::string("Critical unhandled std::ios_base::failure error, ") + std::ios_base::failure("disk").what(), 59 },
        { "runtime_error", "Critical unhandled std::exception error, plain", 60 },
        { "int", "Critical unhandled error. No information available.", 61 },
    };
    // Each case is a fresh process, so stderr must be exactly the line plus one newline, and
    // stdout must stay empty.
    for (const auto& c : cases)
    {
        const auto outcome = runLadder({ c.argument });
        EXPECT_TRUE(outcome.exited) << c.argument;
        EXPECT_EQ(outcome.exitCode, c.code) << c.argument;
        EXPECT_EQ(outcome.err, c.line + "\n") << c.argument;
        EXPECT_EQ(outcome.out, "") << c.argument;
    }
}

TEST(TerminateHandler, PrintsABacktraceAndTheExceptionThenAborts)
{
    // Expected lines include their newline because each one is matched as a substring and also
    // marks where the backtrace ends.
    const struct
    {
        const char* argument;
        std::string line;
    } cases[] = {
        { "terminate_system_error",
          "std::system_error thrown and not caught: generic:13: " +
              std::string(std::system_error(EACCES, std::generic_category(), "open").what()) + "\n" },
        { "terminate_iexception", "IException thrown and not caught: lost a.cpp:3\n" },
        { "terminate_runtime_error", "std::exception thrown and not caught: lost\n" },
        { "terminate_int", "Non-std::exception thrown and not caught\n" },
    };
    for (const auto& c : cases)
    {
        const auto outcome = runLadder({ c.argument });
        // The terminate handler ends in abort, so the child does not exit normally and is killed
        // by SIGABRT.
        EXPECT_FALSE(outcome.exited) << c.argument;
        EXPECT_EQ(outcome.signal, SIGABRT) << c.argument;
        EXPECT_THAT(outcome.err, HasSubstr(c.line)) << c.argument;
        // The backtrace comes first: at least one symbolised frame, at most 15.
        const auto frames = outcome.err.substr(0, outcome.err.find(c.line));
        // Counts the newline-ended lines before the exception line; for example, three frame lines
        // followed by the exception line give 3.
        const auto lines = std::count(frames.begin(), frames.end(), '\n');
        EXPECT_GE(lines, 1) << c.argument;
        EXPECT_LE(lines, 15) << c.argument;
    }
}

TEST(TerminateHandler, AbortsWithoutAnExceptionToo)
{
    // With no exception in flight the handler still aborts, but prints no thrown-and-not-caught
    // line.
    const auto outcome = runLadder({ "terminate" });
    EXPECT_EQ(outcome.signal, SIGABRT);
    EXPECT_THAT(outcome.err, testing::Not(HasSubstr("thrown and not caught")));
}
