#pragma once

#include "tarvlib/base/FileDescriptor.h"

#include <filesystem>

namespace tarvlib::vesk3
{
    // A directory below a trusted root, opened one component at a time with O_NOFOLLOW, so a
    // symbolic link planted anywhere in the tree cannot redirect what is written through it to
    // a place outside the root. The root itself is trusted and may be reached through links.
    class ConfinedDirectory
    {
    public:
        // Opens root/relative (a relative path without "..", "." and empty components are
        // skipped), creating missing directories when `create` is set. Throws
        // std::system_error (errno) when a component is missing (and not created), is not a
        // directory or is a symbolic link (ELOOP), and std::invalid_argument for a path that
        // is absolute or has a ".." component.
        static ConfinedDirectory Open(
            const std::filesystem::path& root, const std::filesystem::path& relative, bool create);

        int Fd() const noexcept { return fd_.Get(); }
        const std::filesystem::path& Path() const noexcept { return path_; }

    private:
        ConfinedDirectory(tarvlib::raii::FileDescriptor fd, std::filesystem::path path)
            : fd_(std::move(fd)), path_(std::move(path))
        {
        }

        tarvlib::raii::FileDescriptor fd_;
        std::filesystem::path path_;
    };
} // namespace tarvlib::vesk3
