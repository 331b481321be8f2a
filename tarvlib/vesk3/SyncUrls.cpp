/*
 * Classifies sync URLs by exact, case-sensitive prefix and turns a "file:" url into a filesystem
 * path.
 */
#include "tarvlib/vesk3/SyncUrls.h"

#include <stdexcept>

namespace tarvlib::vesk3
{
    namespace
    {
        constexpr std::string_view kFileScheme = "file:";
    } // namespace

    bool IsFileUrl(const std::string& url) { return url.starts_with(kFileScheme); }
    bool IsHttpUrl(const std::string& url) { return url.starts_with("http://"); }
    bool IsHttpsUrl(const std::string& url) { return url.starts_with("https://"); }

    std::filesystem::path FileUrlToPath(const std::string& url)
    {
        if (!IsFileUrl(url))
        {
            throw std::logic_error("Cannot convert url to path: not a file-url");
        }
        // Everything after "file:" becomes the path unchanged, so "file:/srv/repo" gives
        // "/srv/repo" and a bare "file:" gives an empty path.
        return url.substr(kFileScheme.size());
    }
} // namespace tarvlib::vesk3
