/*
 * Creates a uniquely named directory with mkdtemp and removes its whole tree on destruction. It
 * also writes and reads files by paths relative to that directory.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace TestSupport
{
    TempDir::TempDir(const std::string& prefix)
    {
        const char* base = std::getenv("TMPDIR");
        // An unset or empty TMPDIR falls back to /tmp. For example, prefix "nginx" gives
        // "/tmp/nginx.XXXXXX", and mkdtemp replaces the six X's.
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/" + prefix + ".XXXXXX";
        // mkdtemp rewrites the template in place, so it needs a writable, NUL-terminated buffer
        // rather than the string's const data.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr)
        {
            throw std::runtime_error("mkdtemp failed for " + pattern);
        }
        path_ = buffer.data();
    }

    TempDir::~TempDir()
    {
        std::error_code ignored;
        // The error_code overload keeps the destructor from throwing when removal fails; the
        // failure is dropped.
        std::filesystem::remove_all(path_, ignored);
    }

    std::string TempDir::writeFile(const std::string& relativePath, const std::string& content) const
    {
        const auto full = path_ / relativePath;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out)
        {
            throw std::runtime_error("cannot write " + full.string());
        }
        return full.string();
    }

    std::string TempDir::readFile(const std::string& relativePath) const
    {
        std::ifstream in(path_ / relativePath, std::ios::binary);
        std::ostringstream content;
        // A file that cannot be opened gives an empty string, not an exception.
        content << in.rdbuf();
        return content.str();
    }
} // namespace TestSupport
