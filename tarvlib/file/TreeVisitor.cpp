/*
 * Walks a directory tree in two passes through one callback. Phase 0 is given for the root and
 * then every entry in iteration order, while directories are collected. Phase 1 is then given for
 * each collected directory in reverse order, so children are finished before their parents.
 */
#include "tarvlib/file/TreeVisitor.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace tarvlib::filesystem
{
    void TreeVisitor(const std::filesystem::path& root, const TreeVisitorCallback& callback)
    {
        std::error_code ignored;
        const std::filesystem::directory_entry rootEntry(root, ignored);
        std::error_code statusError;
        // The root entry's own error is ignored. Existence is judged from status, which gives none
        // on a failed query and not_found for a missing path.
        const auto rootType = std::filesystem::status(root, statusError).type();
        if (rootType == std::filesystem::file_type::none || rootType == std::filesystem::file_type::not_found)
        {
            throw std::runtime_error("TreeVisitor failed: path does not exist: " + root.native());
        }
        callback(rootEntry, 0);
        std::vector<std::filesystem::directory_entry> directories{rootEntry};
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        {
            // The directory is recorded before its phase-0 callback runs, so the status is read
            // before the callback can delete it.
            if (std::filesystem::is_directory(std::filesystem::status(entry.path())))
            {
                directories.push_back(entry);
            }
            callback(entry, 0);
        }
        // Collection is pre-order, with each directory ahead of everything below it. Reversing the
        // list puts the deepest directories first and the root last.
        std::reverse(directories.begin(), directories.end());
        for (const auto& directory : directories)
        {
            callback(directory, 1);
        }
    }
} // namespace tarvlib::filesystem
