/*
 * Tests the IProcess objects made by createProcess. exec starts a program directly, without a
 * shell, and merges stdout and stderr into one output. exitCode waits for the end and reports 128
 * plus the signal number for a killed child. It reports errno for a failed exec. wait polls a
 * given number of times at an interval. kill sends TERM and then SIGKILL. exec can optionally
 * change user and group. Calling output or exitCode before exec, or exec while a child runs,
 * throws IProcessException. ProcessFactory's creator can be replaced and restored.
 */
#include "Common/Process/IProcessException.h"
#include "Common/Process/ProcessFactory.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

using namespace Common::Process;

namespace
{
    // Holds the exit code and merged output of one finished run.
    struct Run
    {
        int code;
        std::string output;
    };

    // Runs a program to completion. exitCode comes first and waits for the child, so the output
    // read afterwards is complete.
    Run run(const std::string& path, const std::vector<std::string>& arguments, const EnvironmentPairs& env = {})
    {
        auto process = createProcess();
        process->exec(path, arguments, env);
        return { process->exitCode(), process->output() };
    }

    // Writes a script into the directory and sets its permissions. The default, owner_all, makes
    // it executable by its owner.
    std::string executable(const TestSupport::TempDir& dir, const std::string& name, const std::string& content,
                           std::filesystem::perms perms = std::filesystem::perms::owner_all)
    {
        const auto path = dir.writeFile(name, content);
        std::filesystem::permissions(path, perms);
        return path;
    }

    // Returns the elapsed milliseconds since start, for the timing bounds below.
    std::chrono::milliseconds since(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }
} // namespace

TEST(Process, RunsWithoutAShellAndMergesStdoutAndStderr)
{
    // The arguments arrive verbatim: the double space stays, and $HOME and * are not expanded, so
    // no shell is involved.
    const auto echoed = run("/bin/echo", { "a  b", "$HOME", "*" });
    EXPECT_EQ(echoed.code, 0);
    EXPECT_EQ(echoed.output, "a  b $HOME *\n");

    const auto both = run("/bin/sh", { "-c", "echo out; echo err >&2; echo out2; exit 3" });
    EXPECT_EQ(both.code, 3);
    // The output keeps write order across both streams, so both go to one channel.
    EXPECT_EQ(both.output, "out\nerr\nout2\n");
}

TEST(Process, ExtraEnvironmentIsAddedToTheInheritedOne)
{
    // Runs in a child process so that setenv does not leak into other tests.
    const auto outcome = TestSupport::runInChild(
        []
        {
            ::setenv("INHERITED_VALUE", "kept", 1);
            ::setenv("REPLACED_VALUE", "old", 1);
            // The pairs override the inherited REPLACED_VALUE and add ADDED_VALUE. A value
            // containing '=' is kept whole.
            const auto result = run("/bin/sh", { "-c", "echo $INHERITED_VALUE $REPLACED_VALUE $ADDED_VALUE" },
                                    { { "REPLACED_VALUE", "new" }, { "ADDED_VALUE", "a=b" } });
            return result.output == "kept new a=b\n" ? 0 : 1;
        });
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
}

TEST(Process, ExecFailureBecomesTheErrnoExitCode)
{
    TestSupport::TempDir dir;
    // With no "#!" line, the kernel cannot run the file, so exec fails with ENOEXEC.
    const auto noInterpreter = executable(dir, "no-interpreter.sh", "echo never\n");
    // Read permission alone is not enough to run the file, so exec fails with EACCES.
    const auto notExecutable = executable(dir, "plain.sh", "#!/bin/sh\necho never\n", std::filesystem::perms::owner_read);
    const struct
    {
        std::string path;
        int code;
    } cases[] = {
        { dir / "missing", ENOENT },
        { noInterpreter, ENOEXEC },  // 8: the downloader hints at a missing "#!" line
        { notExecutable, EACCES },
        { "", ENOENT },
    };
    for (const auto& c : cases)
    {
        const auto result = run(c.path, {});
        EXPECT_EQ(result.code, c.code) << c.path;
        // A failed exec produces no output.
        EXPECT_EQ(result.output, "") << c.path;
    }
}

TEST(Process, WaitReportsRunningUntilTheChildEnds)
{
    auto process = createProcess();
    // Before any exec, wait reports NOTSTARTED.
    EXPECT_EQ(process->wait(milli(1), 1), ProcessStatus::NOTSTARTED);
    process->exec("/bin/sh", { "-c", "echo started; read line || echo end of input" });  // stdin is /dev/null
    // Five polls of up to 2000 ms each allow the script up to about 10 s.
    EXPECT_EQ(process->wait(milli(2000), 5), ProcessStatus::FINISHED);
    EXPECT_EQ(process->output(), "started\nend of input\n");

    // The same object can exec again once the previous child has finished.
    process->exec("/bin/sleep", { "5" });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(process->wait(milli(20), 2), ProcessStatus::RUNNING);
    // Two polls at 20 ms each take at least 40 ms before RUNNING is reported.
    EXPECT_GE(since(start).count(), 40);
    // The default kill ends sleep by SIGTERM, giving 128 + 15. The 2000 ms bound shows it does not
    // wait out the 5 s sleep.
    process->kill();
    EXPECT_EQ(process->exitCode(), 128 + SIGTERM);
    EXPECT_LT(since(start).count(), 2000);
}

TEST(Process, KillEscalatesToSigkillForAChildThatIgnoresTerm)
{
    TestSupport::TempDir dir;
    const auto marker = dir / "trap-set";
    auto process = createProcess();
    // The marker is touched only after TERM is ignored. Waiting for it guarantees that kill meets
    // a child that survives TERM.
    process->exec("/bin/sh", { "-c", "trap '' TERM; echo ready; touch " + marker + "; while :; do sleep 1; done" });
    while (!std::filesystem::exists(marker))
    {
        ASSERT_EQ(process->wait(milli(5), 1), ProcessStatus::RUNNING);
    }
    const auto start = std::chrono::steady_clock::now();
    // Even with 0, the child ends by SIGKILL (128 + 9) well within 2 s.
    process->kill(0);
    EXPECT_EQ(process->exitCode(), 128 + SIGKILL);
    // Output written before the kill is still returned.
    EXPECT_EQ(process->output(), "ready\n");
    EXPECT_LT(since(start).count(), 2000);
}

TEST(Process, ASignalGivesOneHundredTwentyEightPlusItsNumber)
{
    // The shell kills itself with signal 9, giving 137.
    EXPECT_EQ(run("/bin/sh", { "-c", "kill -9 $$" }).code, 128 + SIGKILL);
    auto process = createProcess();
    process->exec("/bin/true", {});
    ASSERT_EQ(process->wait(milli(100), 50), ProcessStatus::FINISHED);
    process->kill();  // already over: nothing to kill, the real code stays
    EXPECT_EQ(process->exitCode(), 0);
}

TEST(Process, LargeOutputDoesNotBlockTheChild)
{
    auto process = createProcess();
    // Three million bytes far exceed a pipe buffer. The child finishes only because output is
    // drained while waiting.
    process->exec("/usr/bin/head", { "-c", "3000000", "/dev/zero" });
    EXPECT_EQ(process->wait(milli(100), 100), ProcessStatus::FINISHED);
    EXPECT_EQ(process->output().size(), 3000000u);
    EXPECT_EQ(process->exitCode(), 0);
}

TEST(Process, ADescendantHoldingTheOutputOpenDoesNotHoldTheCaller)
{
    const auto start = std::chrono::steady_clock::now();
    // The background sleep inherits the output channel. Returning in under 2 s shows the caller
    // waits for the shell, not for the channel to close.
    const auto result = run("/bin/sh", { "-c", "sleep 3 & echo done" });
    EXPECT_EQ(result.output, "done\n");
    EXPECT_EQ(result.code, 0);
    EXPECT_LT(since(start).count(), 2000);
}

TEST(Process, ChangingTheUserLeavesNothingOfRootsGroups)
{
    if (::geteuid() != 0)
    {
        GTEST_SKIP() << "changing user needs root";
    }
    // Cases run as uid 65534. The expected primary group is read from that uid's account entry.
    const passwd* nobody = ::getpwuid(65534);
    ASSERT_NE(nobody, nullptr);
    const std::string primary = std::to_string(nobody->pw_gid);
    const struct
    {
        std::string name;
        std::optional<gid_t> group;
        std::string gid;  // the only group the child has
    } cases[] = {
        { "user and group", 65534, "65534" },
        { "user alone: the user's own group", std::nullopt, primary },
    };
    for (const auto& c : cases)
    {
        auto process = createProcess();
        // With no group given, the child takes the account's primary group. id -G listing just one
        // group shows root's supplementary groups were dropped.
        process->exec("/usr/bin/id", { "-u" }, {}, 65534, c.group);
        EXPECT_EQ(process->exitCode(), 0) << c.name;
        EXPECT_EQ(process->output(), "65534\n") << c.name;
        process->exec("/usr/bin/id", { "-G" }, {}, 65534, c.group);
        EXPECT_EQ(process->output(), c.gid + "\n") << c.name;
        process->exec("/usr/bin/id", { "-g" }, {}, 65534, c.group);
        EXPECT_EQ(process->output(), c.gid + "\n") << c.name;
    }

    // A user with no account entry has no group to take.
    uid_t unknown = 3999000;
    // Searches upward for a uid with no account entry.
    while (::getpwuid(unknown) != nullptr)
    {
        ++unknown;
    }
    auto process = createProcess();
    // Without an account entry there is no primary group to use, so exec throws.
    EXPECT_THROW(process->exec("/usr/bin/id", {}, {}, unknown, std::nullopt), IProcessException);
}

TEST(Process, AChildWhoseEndIsNotSeenNeverCountsAsASuccess)
{
    // A parent that ignores SIGCHLD has its children reaped by the kernel, so their status
    // never reaches waitpid; and that disposition would pass on to the child through exec.
    const auto outcome = TestSupport::runInChild(
        []
        {
            ::signal(SIGCHLD, SIG_IGN);
            auto failing = createProcess();
            failing->exec("/bin/sh", { "-c", "exit 7" });
            try
            {
                // Only the catch branch should print. exitCode must throw instead of inventing a
                // code for a child whose status was lost.
                std::printf("exit code %d\n", failing->exitCode());
            }
            catch (const IProcessException& e)
            {
                std::printf("%s\n", e.what());
            }
            auto inspector = createProcess();
            // /proc/self is grep itself, so its SigIgn line shows what the spawned child ignores.
            inspector->exec("/bin/grep", { "SigIgn", "/proc/self/status" });
            std::printf("%s", inspector->output().c_str());
            return 0;
        });
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out.find("exit code"), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("Exit status of /bin/sh is unknown"), std::string::npos) << outcome.out;
    const auto mask = outcome.out.find("SigIgn:");
    ASSERT_NE(mask, std::string::npos) << outcome.out;
    // The mask is hexadecimal, and signal n sets bit n-1. A clear SIGCHLD bit shows the child was
    // given the default disposition back before exec.
    const unsigned long long ignored = std::stoull(outcome.out.substr(mask + 7), nullptr, 16);
    EXPECT_EQ(ignored & (1ULL << (SIGCHLD - 1)), 0U) << outcome.out;
}

TEST(Process, MisuseThrowsIProcessException)
{
    auto process = createProcess();
    // Both need a started child.
    EXPECT_THROW(process->output(), IProcessException);
    EXPECT_THROW(process->exitCode(), IProcessException);
    process->exec("/bin/sleep", { "5" });
    // A second exec while the first child is still running throws.
    EXPECT_THROW(process->exec("/bin/true", {}), IProcessException);
}

TEST(ProcessFactory, CreatorIsReplaceableAndRestorable)
{
    class FakeProcess : public IProcess
    {
    public:
        void exec(const std::string&, const std::vector<std::string>&, const EnvironmentPairs&, std::optional<uid_t>,
                  std::optional<gid_t>) override
        {
        }
        ProcessStatus wait(milli, int) override { return ProcessStatus::FINISHED; }
        void kill(int) override {}
        int exitCode() override { return 42; }
        std::string output() override { return "fake"; }
    };
    // Every later createProcess call returns the fake until the creator is restored.
    ProcessFactory::instance().replaceCreator([] { return std::make_unique<FakeProcess>(); });
    EXPECT_EQ(createProcess()->exitCode(), 42);
    ProcessFactory::instance().restoreCreator();
    // After restoring, createProcess makes a real process again, which the next line shows by
    // running one.
    EXPECT_EQ(dynamic_cast<FakeProcess*>(createProcess().get()), nullptr);
    EXPECT_EQ(run("/bin/true", {}).code, 0);
}
