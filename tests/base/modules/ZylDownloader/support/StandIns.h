#pragma once

#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace DownloaderTest
{
    // Sets an environment variable for the life of the object, then restores it.
    class ScopedEnvironmentVariable
    {
    public:
        ScopedEnvironmentVariable(std::string name, const std::string& value) : name_(std::move(name))
        {
            if (const char* old = std::getenv(name_.c_str()))
            {
                previous_ = old;
            }
            ::setenv(name_.c_str(), value.c_str(), 1);
        }
        ~ScopedEnvironmentVariable()
        {
            if (previous_)
            {
                ::setenv(name_.c_str(), previous_->c_str(), 1);
            }
            else
            {
                ::unsetenv(name_.c_str());
            }
        }
        ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
        ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

    private:
        std::string name_;
        std::optional<std::string> previous_;
    };

    // Writes an executable file (mode 0755) with the text, making parent folders.
    inline void writeExecutable(const std::string& path, const std::string& text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        std::filesystem::permissions(path, std::filesystem::perms(0755));
    }

    // A program that records each call as one line "<its arguments>" in <path>.calls and exits
    // with the number in <path>.<first argument>.exit when that file exists, else 0.
    inline void writeRecordingProgram(const std::string& path)
    {
        writeExecutable(
            path,
            "#!/bin/sh\n"
            "echo \"$*\" >> '" + path + ".calls'\n"
            "if [ -f '" + path + ".'\"$1\"'.exit' ]; then exit \"$(cat '" + path + ".'\"$1\"'.exit')\"; fi\n"
            "exit 0\n");
    }

    inline std::vector<std::string> recordedCalls(const std::string& programPath)
    {
        std::vector<std::string> calls;
        std::ifstream file(programPath + ".calls");
        for (std::string line; std::getline(file, line);)
        {
            calls.push_back(line);
        }
        return calls;
    }

    inline void setExitCode(const std::string& programPath, const std::string& firstArgument, int code)
    {
        std::ofstream(programPath + "." + firstArgument + ".exit", std::ios::trunc) << code;
    }

    // systemctl (first on PATH) and the watchdog control program below the installation root,
    // both recording programs.
    class ServiceStandIns
    {
    public:
        explicit ServiceStandIns(const std::string& installRoot) :
            systemctl_(bin_ / "systemctl"),
            hutctl_(installRoot + "/base/bin/hutctl"),
            path_("PATH", bin_.str() + ":" + currentPath())
        {
            writeRecordingProgram(systemctl_);
            writeRecordingProgram(hutctl_);
        }

        const std::string& systemctl() const { return systemctl_; }
        const std::string& hutctl() const { return hutctl_; }
        std::vector<std::string> systemctlCalls() const { return recordedCalls(systemctl_); }
        std::vector<std::string> hutctlCalls() const { return recordedCalls(hutctl_); }

    private:
        static std::string currentPath()
        {
            const char* path = std::getenv("PATH");
            return path != nullptr ? path : "/usr/bin:/bin";
        }

        TestSupport::TempDir bin_{ "standin-bin" };
        std::string systemctl_;
        std::string hutctl_;
        ScopedEnvironmentVariable path_;
    };
} // namespace DownloaderTest
