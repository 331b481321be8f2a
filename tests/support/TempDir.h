#pragma once

#include <filesystem>
#include <string>

namespace TestSupport
{
    // A fresh directory under $TMPDIR (or /tmp), removed with everything in it on destruction.
    class TempDir
    {
    public:
        explicit TempDir(const std::string& prefix = "tarvex-test");
        ~TempDir();
        TempDir(const TempDir&) = delete;
        TempDir& operator=(const TempDir&) = delete;

        const std::filesystem::path& path() const { return path_; }
        std::string str() const { return path_.string(); }
        // Path of a child; no file is created.
        std::string operator/(const std::string& child) const { return (path_ / child).string(); }

        // Writes (replaces) a file below the directory, making parent folders; returns its path.
        std::string writeFile(const std::string& relativePath, const std::string& content) const;
        std::string readFile(const std::string& relativePath) const;

    private:
        std::filesystem::path path_;
    };
} // namespace TestSupport
