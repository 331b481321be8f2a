#pragma once

#include <filesystem>
#include <string>

namespace tarvlib::vesk3
{
    // Kinds of sync URL; the prefix tests are exact and case-sensitive ("HTTPS://h" is none).
    bool IsFileUrl(const std::string& url);  // "file:"
    bool IsHttpUrl(const std::string& url);  // "http://"
    bool IsHttpsUrl(const std::string& url); // "https://"

    // The path after "file:". Any other url throws std::logic_error
    // "Cannot convert url to path: not a file-url".
    std::filesystem::path FileUrlToPath(const std::string& url);
} // namespace tarvlib::vesk3
