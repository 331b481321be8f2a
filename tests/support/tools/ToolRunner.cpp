/*
 * Shell helpers for tests. RunTool runs a command line through popen and captures its merged
 * output and exit status. RunToolOrThrow turns a non-zero exit into an exception that carries that
 * output. ShellQuote wraps arguments as single-quoted shell words, and the file helpers read or
 * write whole files in binary and throw on failure.
 */
#include "tests/support/tools/ToolRunner.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace TestSupport
{
    ToolResult RunTool(const std::string& commandLine)
    {
        ToolResult result;
        // The subshell groups the whole command line, so 2>&1 merges the standard error of every
        // command in it, not only the last one.
        const std::string full = "( " + commandLine + " ) 2>&1";
        // The pclose deleter closes the stream if an exception escapes the read loop.
        std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(full.c_str(), "r"), ::pclose);
        if (!pipe)
        {
            throw std::runtime_error("cannot start: " + commandLine);
        }
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        {
            result.output.append(buffer, got);
        }
        // Releasing first hands the stream to this explicit pclose, so it is closed once and its
        // wait status is kept. A command ended by a signal reports exit code -1.
        const int status = ::pclose(pipe.release());
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    std::string RunToolOrThrow(const std::string& commandLine)
    {
        ToolResult result = RunTool(commandLine);
        if (result.exitCode != 0)
        {
            throw std::runtime_error("command failed (" + std::to_string(result.exitCode) + "): " + commandLine +
                                     "\n" + result.output);
        }
        return result.output;
    }

    std::string ShellQuote(const std::string& value)
    {
        std::string quoted = "'";
        for (char c : value)
        {
            // Each embedded quote becomes '\'' (close the quote, an escaped quote, reopen). For
            // example, it's becomes 'it'\''s'.
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        return quoted + "'";
    }

    std::string ReadBinaryFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
        {
            throw std::runtime_error("cannot read " + path);
        }
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

    void WriteBinaryFile(const std::string& path, const std::string& content)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        // The check comes after the write, so a failure to open and a failed write both throw.
        if (!out)
        {
            throw std::runtime_error("cannot write " + path);
        }
    }
} // namespace TestSupport
