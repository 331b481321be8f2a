#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

// Files of fuzz targets whose readers take paths: one private folder per process (removed at
// normal exit), and whole-file writes and reads in it.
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

    // Writes the bytes as the whole content of the file, making its folder when missing, and
    // returns its path.
    inline std::filesystem::path writeFile(const std::filesystem::path& path, std::string_view content)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out.flush())
        {
            std::abort(); // the private folder itself failed: no fault of the input
        }
        return path;
    }

    inline std::string readFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }

} // namespace FuzzSupport
