#pragma once

#include <string>

namespace TestSupport
{
    struct ToolResult
    {
        int exitCode = -1;
        std::string output; // standard output and standard error together
    };

    // Runs a shell command line (callers quote their own arguments) and collects its output.
    ToolResult RunTool(const std::string& commandLine);

    // Runs a command and throws std::runtime_error with its output when it exits non-zero.
    std::string RunToolOrThrow(const std::string& commandLine);

    // Single-quotes a value for the shell.
    std::string ShellQuote(const std::string& value);

    // Reads and writes whole files in binary.
    std::string ReadBinaryFile(const std::string& path);
    void WriteBinaryFile(const std::string& path, const std::string& content);
} // namespace TestSupport
