#pragma once

#include <string>
#include <vector>

namespace TestSupport
{
    struct ChildResult
    {
        int exitCode = -1;
        std::string standardOutput;
        std::string standardError;
    };

    // Runs program with args (argv[0] is the program path), standard input read from
    // inputFile (/dev/null when empty), and collects both output streams through files in
    // workDir. A child killed by a signal gives exit code 128 + the signal number.
    ChildResult runChild(
        const std::string& program,
        const std::vector<std::string>& args,
        const std::string& workDir,
        const std::string& inputFile = {});

    // runChild, and throws std::runtime_error with the child's standard error unless it exits 0.
    std::string runTool(
        const std::string& program,
        const std::vector<std::string>& args,
        const std::string& workDir,
        const std::string& inputFile = {});
} // namespace TestSupport
