#pragma once

#include "tarvlib/vesk3/PackageRef.h"

#include <filesystem>
#include <functional>
#include <set>

namespace tarvlib::zip
{
    class ZipReader;
}

namespace tarvlib::vesk3
{
    class Repo;
    class Session;
    struct Config;

    // Extracts every package that the walk of the config visits into `target`, each under its
    // decode path with symbolic paths resolved, then removes from the target every file that
    // no package produced. The target is created when missing and kept even when it ends up
    // empty. A package that fails its check ends the call, and the prune then does not run.
    void ExtractTo(Session& session, const Repo& repo, const Config& config, const std::filesystem::path& target);

    // Gets an entry's name and its output path relative to the target; may change that path.
    // False leaves the entry out.
    using ExtractFilter = std::function<bool(const std::filesystem::path& entry, std::filesystem::path& relative)>;

    // The comparison key of extracted files: "." and empty components dropped, ".." kept, the
    // bytes otherwise unchanged (names that differ only in case are different files).
    std::filesystem::path NormalisePathKey(const std::filesystem::path& path);

    // Extracts every file entry of the package below `target`, at the ref's decode path joined
    // with the entry name, and records the key of each file written or found up to date in
    // `extracted`. A file whose size and SHA-256 equal the entry's record and hash extra field
    // is left as it is. Files are written through a temporary file and renamed into place.
    //
    // The package is refused (std::runtime_error naming the package and the entry) when an
    // entry's name is absolute or has a ".." component, and when an entry is a symbolic link or
    // any other special file. An entry whose data is longer than its record declares fails
    // in the zip layer (std::system_error, data error) before the excess reaches the file.
    // Directories are opened without following symbolic links, so a link already in the
    // target makes the write fail (std::system_error) instead of leading outside. Directory
    // entries are skipped. The decode path is normalised lexically (a/../b is b); one that
    // would then leave the target skips the entry with a warning, as a filtered entry does.
    void ExtractPackage(
        const PackageRef& ref,
        tarvlib::zip::ZipReader& reader,
        const std::filesystem::path& target,
        std::set<std::filesystem::path>& extracted,
        const ExtractFilter& filter);

    // Removes below `target` every file whose key is not in `extracted`, and every directory
    // left empty, deepest first. Symbolic links that were not extracted are removed themselves
    // (never their targets). The target itself is kept, even when empty. Failures on single
    // paths are logged as warnings.
    void PruneUnextractedFiles(const std::filesystem::path& target, const std::set<std::filesystem::path>& extracted);
} // namespace tarvlib::vesk3
