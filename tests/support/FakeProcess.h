#pragma once

#include "Common/Process/IProcess.h"
#include "Common/Process/ProcessFactory.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TestSupport
{
    // What every process made by a FakeProcessCreator does.
    struct FakeProcessScript
    {
        std::string output;
        int exitCode = 0;
        // wait() reports RUNNING this many times before FINISHED; -1: it never finishes.
        int unfinishedWaits = 0;
        // Exit code reported after kill() (never 0, as with a real child).
        int exitCodeAfterKill = 143;
    };

    // What the code under test did with one fake process.
    struct FakeProcessRun
    {
        std::string path;
        std::vector<std::string> arguments;
        int waits = 0;
        bool killed = false;
    };

    // Puts a creator of scripted processes in place of the real process runner for its
    // lifetime (Common::Process::createProcess), and records every process started:
    //
    //   TestSupport::FakeProcessCreator processes({ .output = "root pts/0\n" });
    //   codeThatRunsAProgram();
    //   EXPECT_EQ(processes.runs().at(0).arguments, ...);
    class FakeProcessCreator
    {
    public:
        explicit FakeProcessCreator(FakeProcessScript script) : state_(std::make_shared<State>())
        {
            state_->script = std::move(script);
            Common::Process::ProcessFactory::instance().replaceCreator(
                [state = state_] { return std::make_unique<FakeProcess>(state); });
        }
        ~FakeProcessCreator() { Common::Process::ProcessFactory::instance().restoreCreator(); }
        FakeProcessCreator(const FakeProcessCreator&) = delete;
        FakeProcessCreator& operator=(const FakeProcessCreator&) = delete;

        // Processes started so far, in order.
        std::vector<FakeProcessRun> runs() const
        {
            std::lock_guard lock(state_->mutex);
            return state_->runs;
        }

    private:
        struct State
        {
            std::mutex mutex;
            FakeProcessScript script;
            std::vector<FakeProcessRun> runs;
        };

        class FakeProcess : public Common::Process::IProcess
        {
        public:
            explicit FakeProcess(std::shared_ptr<State> state) : state_(std::move(state)) {}

            void exec(
                const std::string& path,
                const std::vector<std::string>& arguments,
                const Common::Process::EnvironmentPairs&,
                std::optional<uid_t>,
                std::optional<gid_t>) override
            {
                std::lock_guard lock(state_->mutex);
                index_ = state_->runs.size();
                state_->runs.push_back({ path, arguments, 0, false });
            }

            Common::Process::ProcessStatus wait(Common::Process::milli, int) override
            {
                std::lock_guard lock(state_->mutex);
                auto& run = state_->runs.at(index_);
                ++run.waits;
                const int unfinished = state_->script.unfinishedWaits;
                const bool finished = !run.killed && unfinished >= 0 && run.waits > unfinished;
                return finished || run.killed ? Common::Process::ProcessStatus::FINISHED
                                              : Common::Process::ProcessStatus::RUNNING;
            }

            void kill(int) override
            {
                std::lock_guard lock(state_->mutex);
                state_->runs.at(index_).killed = true;
            }

            int exitCode() override
            {
                std::lock_guard lock(state_->mutex);
                return state_->runs.at(index_).killed ? state_->script.exitCodeAfterKill : state_->script.exitCode;
            }

            std::string output() override
            {
                std::lock_guard lock(state_->mutex);
                return state_->script.output;
            }

        private:
            std::shared_ptr<State> state_;
            std::size_t index_ = 0;
        };

        std::shared_ptr<State> state_;
    };
} // namespace TestSupport
