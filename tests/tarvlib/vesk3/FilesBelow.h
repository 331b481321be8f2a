#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace Vesk3Test
{
    // The files (not directories) below `top`, as sorted paths relative to it.
    inline std::vector<std::string> FilesBelow(const std::filesystem::path& top)
    {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(top))
        {
            if (!entry.is_directory())
            {
                files.push_back(std::filesystem::relative(entry.path(), top).string());
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }
} // namespace Vesk3Test
