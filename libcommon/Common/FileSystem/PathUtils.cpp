/*
 * Text-only helpers for '/'-separated paths. join, dirName and basename all rely on one private
 * trimmer that strips trailing slashes but keeps a lone root.
 */
#include "Common/FileSystem/PathUtils.h"

namespace Common::FileSystem
{
    namespace
    {
        // Drops trailing slashes but keeps a lone root "/".
        std::string withoutTrailingSlashes(const std::string& path)
        {
            auto end = path.find_last_not_of('/');
            if (end == std::string::npos)
            {
                // An all-slash path such as "///" becomes "/", and "" stays "".
                return path.empty() ? path : "/";
            }
            return path.substr(0, end + 1);
        }
    } // namespace

    std::string join(const std::string& a, const std::string& b)
    {
        if (a.empty())
        {
            return b;
        }
        if (b.empty())
        {
            return a;
        }
        std::string head = withoutTrailingSlashes(a);
        // Clearing a root head makes join("/", "x") give "/x" rather than "//x".
        if (head == "/")
        {
            head.clear();
        }
        auto start = b.find_first_not_of('/');
        // An all-slash b gives an empty tail, so join("a", "//") is "a/".
        std::string tail = start == std::string::npos ? std::string() : b.substr(start);
        return head + "/" + tail;
    }

    std::string join(const std::string& a, const std::string& b, const std::string& c)
    {
        return join(join(a, b), c);
    }

    std::string dirName(const std::string& path)
    {
        if (path.empty())
        {
            return path;
        }
        std::string trimmed = withoutTrailingSlashes(path);
        auto slash = trimmed.find_last_of('/');
        if (slash == std::string::npos)
        {
            return ".";
        }
        // Trimmed again so "a//b" gives "a"; "/a" leaves an empty parent, which becomes "/".
        std::string parent = withoutTrailingSlashes(trimmed.substr(0, slash));
        return parent.empty() ? "/" : parent;
    }

    std::string basename(const std::string& path)
    {
        std::string trimmed = withoutTrailingSlashes(path);
        if (trimmed == "/")
        {
            return "";
        }
        auto slash = trimmed.find_last_of('/');
        // For "" the trimmer returns "" and no slash is found, so the result is "".
        return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    }
} // namespace Common::FileSystem
