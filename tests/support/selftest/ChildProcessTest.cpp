/*
 * Checks runInChild and runProgram. runInChild must run a lambda in a separate process and report
 * its exit code, its signal or timeout, and its stdout and stderr separately. runProgram must
 * start a program with its arguments passed as they stand, without a shell.
 */
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sys/stat.h>

using namespace TestSupport;

TEST(ChildProcess, RunsTheBodyApartAndReportsCodeAndOutput)
{
    // umask both sets and returns the previous mask, so setting it and then restoring it reads the
    // parent's current mask.
    const mode_t before = ::umask(022);
    ::umask(before);
    const auto outcome = runInChild(
        []
        {
            ::umask(077);
            ::setenv("CHILD_ONLY", "1", 1);
            std::cout << "to out";
            std::cerr << "to err";
            return 3;
        });
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitCode, 3);
    EXPECT_EQ(outcome.out, "to out");
    EXPECT_EQ(outcome.err, "to err");
    EXPECT_EQ(::umask(before), before);  // the parent's mask is untouched
    EXPECT_EQ(std::getenv("CHILD_ONLY"), nullptr);
}

TEST(ChildProcess, ReportsSignalsExceptionsAndTimeouts)
{
    const auto killed = runInChild([] { return std::raise(SIGTERM); });
    EXPECT_FALSE(killed.exited);
    EXPECT_EQ(killed.signal, SIGTERM);

    const auto thrown = runInChild([]() -> int { throw std::runtime_error("boom"); });
    // An exception escaping the body ends the child with exit code 250, and the exception's
    // message appears on its stderr.
    EXPECT_EQ(thrown.exitCode, 250);
    EXPECT_NE(thrown.err.find("boom"), std::string::npos);

    ChildOptions quick;
    quick.timeout = std::chrono::milliseconds(100);
    // The body never returns, so only the 100 ms timeout can end it; the child is then killed with
    // SIGKILL.
    const auto stuck = runInChild([] { for (;;) ::pause(); return 0; }, quick);
    EXPECT_TRUE(stuck.timedOut);
    EXPECT_EQ(stuck.signal, SIGKILL);
}

TEST(ChildProcess, RunsProgramsWithoutAShell)
{
    // "a b" stays one argument and "$HOME" is not expanded, which shows that no shell is involved.
    const auto echoed = runProgram("/bin/echo", { "a b", "$HOME" });
    EXPECT_EQ(echoed.exitCode, 0);
    EXPECT_EQ(echoed.out, "a b $HOME\n");
    // A program that cannot be started is reported with exit code 127.
    EXPECT_EQ(runProgram("/nonexistent/program", {}).exitCode, 127);
}
