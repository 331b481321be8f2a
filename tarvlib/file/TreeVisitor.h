#pragma once

#include <filesystem>
#include <functional>

namespace tarvlib::filesystem
{
    // Phase 0: the entry is visited. Phase 1: the walk below a directory is over and it may be
    // finished (removed when empty, for instance).
    using TreeVisitorCallback = std::function<void(const std::filesystem::directory_entry& entry, int phase)>;

    // Depth-first walk: the root and then every entry below it (links to directories are not
    // descended) with phase 0, then every directory with phase 1, deepest first and the root
    // last. The callback may delete the entry it is given. Throws std::runtime_error
    // "TreeVisitor failed: path does not exist: <root>" when the root cannot be examined, and
    // std::filesystem::filesystem_error when the iteration fails.
    void TreeVisitor(const std::filesystem::path& root, const TreeVisitorCallback& callback);
} // namespace tarvlib::filesystem
