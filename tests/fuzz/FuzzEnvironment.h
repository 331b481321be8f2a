#pragma once

#include <log4cplus/hierarchy.h>
#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

// What targets of readers that take files and the installation root need: one private folder
// per process (removed at normal exit), the installation root pointed into it, and log4cplus
// records formatted (so the log text of every path runs) but thrown away.
namespace FuzzSupport
{
    class PrivateFolder
    {
    public:
        PrivateFolder()
        {
            std::string pattern = (baseFolder() / "tarvex-fuzz-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr)
            {
                std::abort();
            }
            path_ = pattern;
        }
        ~PrivateFolder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
        PrivateFolder(const PrivateFolder&) = delete;
        PrivateFolder& operator=(const PrivateFolder&) = delete;

        const std::filesystem::path& path() const { return path_; }

    private:
        // Memory-backed when the machine has it: targets write a file per input, and a disk
        // makes that the slowest part of a run.
        static std::filesystem::path baseFolder()
        {
            std::error_code ignored;
            if (std::filesystem::is_directory("/dev/shm", ignored) && ::access("/dev/shm", W_OK) == 0)
            {
                return "/dev/shm";
            }
            return std::filesystem::temp_directory_path();
        }

        std::filesystem::path path_;
    };

    inline const std::filesystem::path& privateFolder()
    {
        static const PrivateFolder folder;
        return folder.path();
    }

    // Points TARVEX_INSTALL at a folder below the private folder, so that every path of the
    // path manager lies there, and makes its temporary folder. Returns that root.
    inline const std::filesystem::path& installRoot()
    {
        static const std::filesystem::path root = [] {
            auto path = privateFolder() / "install";
            // The path manager's temporary folder, for atomic writes.
            std::filesystem::create_directories(path / "tmp");
            ::setenv("TARVEX_INSTALL", path.c_str(), 1);
            return path;
        }();
        return root;
    }

    // Writes the bytes as the whole content of the file, making its folder when missing.
    inline void writeFile(const std::filesystem::path& path, std::string_view content)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out.flush())
        {
            std::abort();
        }
    }

    inline std::string readFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }

    inline void discardLogRecords()
    {
        static const bool done = [] {
            auto root = log4cplus::Logger::getRoot();
            root.removeAllAppenders();
            root.addAppender(log4cplus::SharedAppenderPtr(std::make_unique<log4cplus::NullAppender>().release()));
            root.setLogLevel(log4cplus::ALL_LOG_LEVEL);
            return true;
        }();
        (void)done;
    }

    // Console output of code that prints for an operator (std::cout); a run would otherwise
    // write lines for every input.
    inline void discardStandardOutput()
    {
        std::cout.setstate(std::ios::badbit);
    }
} // namespace FuzzSupport
