#pragma once

#include <string>

namespace Common::FileSystem
{
    // Pure text operations on '/'-separated paths; they never touch the disk.

    // a, one '/', then b: the slashes at the end of a and at the start of b are merged. An
    // empty part leaves the other unchanged. b is appended even when absolute.
    std::string join(const std::string& a, const std::string& b);
    std::string join(const std::string& a, const std::string& b, const std::string& c);

    // The directory part, without trailing slashes: "/a/b/c" and "/a/b/c/" give "/a/b",
    // "/a" gives "/", a name without any '/' gives "." (the current directory), "" gives "".
    std::string dirName(const std::string& path);

    // The last component, trailing slashes ignored: "/a/b" and "/a/b/" give "b"; "/" and ""
    // give "".
    std::string basename(const std::string& path);
} // namespace Common::FileSystem
