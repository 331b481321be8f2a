/*
 * Decides whether names from repository data may be joined into paths, and throws a formatted
 * error for those that may not.
 */
#include "tarvlib/vesk3/RepositoryName.h"

#include <stdexcept>

namespace tarvlib::vesk3
{
    namespace
    {
        // Keeps the error text printable: NUL bytes are shown as "\0".
        std::string Printable(std::string_view name)
        {
            std::string text;
            for (const char c : name)
            {
                // Only NUL is rewritten; every other byte is copied as it is.
                text += c == '\0' ? std::string("\\0") : std::string(1, c);
            }
            return text;
        }
    } // namespace

    bool IsSafeRepositoryName(std::string_view name) noexcept
    {
        if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos)
        {
            return false;
        }
        std::size_t start = 0;
        // Splits on "/" and checks every component; the <= lets the loop also check the empty
        // component after a trailing "/". Example: "a/../b" fails on its second component, while
        // "a/..b" and "a/b/" pass.
        while (start <= name.size())
        {
            const std::size_t end = std::min(name.find('/', start), name.size());
            if (name.substr(start, end - start) == "..")
            {
                return false;
            }
            // After the last component, end equals size, so start passes size and the loop stops.
            start = end + 1;
        }
        return true;
    }

    void CheckRepositoryName(std::string_view name, const std::string& what)
    {
        if (!IsSafeRepositoryName(name))
        {
            throw std::runtime_error("Format error: unsafe " + what + " name '" + Printable(name) + "'");
        }
    }

    bool IsSafeLineId(std::string_view lineId) noexcept
    {
        return !lineId.empty() && lineId != "." && lineId != ".." && lineId.find('/') == std::string_view::npos &&
               lineId.find('\0') == std::string_view::npos;
    }

    void CheckLineId(std::string_view lineId)
    {
        if (!IsSafeLineId(lineId))
        {
            throw std::runtime_error("Format error: unsafe line id '" + Printable(lineId) + "'");
        }
    }
} // namespace tarvlib::vesk3
