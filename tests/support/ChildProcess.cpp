#include "tests/support/ChildProcess.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace TestSupport
{
    namespace
    {
        std::string slurp(const std::string& path)
        {
            std::ifstream file(path, std::ios::binary);
            std::ostringstream content;
            content << file.rdbuf();
            return content.str();
        }

        class SpawnActions
        {
        public:
            SpawnActions() { posix_spawn_file_actions_init(&actions_); }
            ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
            SpawnActions(const SpawnActions&) = delete;
            SpawnActions& operator=(const SpawnActions&) = delete;

            void open(int fd, const std::string& path, int flags)
            {
                posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), flags, 0600);
            }
            const posix_spawn_file_actions_t* get() const { return &actions_; }

        private:
            posix_spawn_file_actions_t actions_{};
        };
    } // namespace

    ChildResult runChild(
        const std::string& program,
        const std::vector<std::string>& args,
        const std::string& workDir,
        const std::string& inputFile)
    {
        const std::string outPath = workDir + "/child.stdout";
        const std::string errPath = workDir + "/child.stderr";
        SpawnActions actions;
        actions.open(0, inputFile.empty() ? "/dev/null" : inputFile, O_RDONLY);
        actions.open(1, outPath, O_WRONLY | O_CREAT | O_TRUNC);
        actions.open(2, errPath, O_WRONLY | O_CREAT | O_TRUNC);

        std::vector<char*> argv;
        for (const auto& arg : args)
        {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);

        pid_t pid = 0;
        if (const int error = posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ); error != 0)
        {
            throw std::system_error(error, std::generic_category(), "posix_spawn " + program);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0)
        {
            if (errno != EINTR)
            {
                throw std::system_error(errno, std::generic_category(), "waitpid");
            }
        }
        ChildResult result;
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.standardOutput = slurp(outPath);
        result.standardError = slurp(errPath);
        return result;
    }

    std::string runTool(
        const std::string& program,
        const std::vector<std::string>& args,
        const std::string& workDir,
        const std::string& inputFile)
    {
        auto result = runChild(program, args, workDir, inputFile);
        if (result.exitCode != 0)
        {
            throw std::runtime_error(program + " failed (" + std::to_string(result.exitCode) + "): " + result.standardError);
        }
        return result.standardOutput;
    }
} // namespace TestSupport
