/*
 * Deletes repository files that no walk of the current or previous config references. Purge first
 * runs the walks, collecting names into one keep set per swept directory. Only then does it pass
 * each directory and its set to purge_internal, which removes unkept regular files and then empty
 * subdirectories. Keep sets and lookups both use paths relative to the swept directory, so the two
 * sides compare.
 */
#include "tarvlib/vesk3/Purge.h"

#include "tarvlib/base/ErrorCategory.h"
#include "tarvlib/file/TreeVisitor.h"
#include "tarvlib/logging/LogStream.h"
#include "tarvlib/vesk3/PackageStore.h"
#include "tarvlib/vesk3/Repo.h"
#include "tarvlib/vesk3/Walk.h"

#include <set>
#include <system_error>

namespace tarvlib::vesk3
{
    namespace
    {
        using tarvlib::logging::LogLevel;
        namespace fs = std::filesystem;

        // Paths relative to one swept directory, in normal form.
        using KeepSet = std::set<fs::path>;

        // Normalising makes "a/./b.pkg" and "a/b.pkg" one key.
        void Keep(KeepSet& keep, const fs::path& relative) { keep.insert(relative.lexically_normal()); }

        void purge_internal(const fs::path& dir, const KeepSet& keep)
        {
            std::error_code error;
            const fs::file_type type = fs::status(dir, error).type();
            if (type == fs::file_type::none || type == fs::file_type::not_found)
            {
                TARVLIB_LOG(LogLevel::Debug) << "Purge skipped: Path does not exist: " << dir.native();
                return;
            }
            tarvlib::filesystem::TreeVisitor(dir, [&](const fs::directory_entry& entry, int phase) {
                const fs::path& path = entry.path();
                if (phase == 0)
                {
                    // Anything but a regular file stays, and so does a file whose relative path is
                    // kept; fs::status follows symbolic links, so a link is judged by its target.
                    if (!fs::is_regular_file(fs::status(path, error)) || keep.count(path.lexically_relative(dir)) != 0)
                    {
                        return;
                    }
                    TARVLIB_LOG(LogLevel::Info) << "Purging " << path.native();
                    // remove gives false with no error when the file is already gone; only a real
                    // error is logged as a warning.
                    if (!fs::remove(path, error) && error)
                    {
                        TARVLIB_LOG(LogLevel::Warning) << "Failed to remove " << path.native() << ": "
                                                       << tarvlib::string::FormatSystemError(error.value());
                    }
                    return;
                }
                // The swept directory itself stays here, as does a directory that still holds
                // entries or whose emptiness cannot be read.
                if (path == dir || !fs::is_empty(path, error) || error)
                {
                    return;
                }
                TARVLIB_LOG(LogLevel::Info) << "Purging dir " << path.native() << "\\";
                if (!fs::remove(path, error) && error)
                {
                    TARVLIB_LOG(LogLevel::Warning) << "Failed to remove dir " << path.native() << ": "
                                                   << tarvlib::string::FormatSystemError(error.value());
                }
            });
        }
    } // namespace

    void Purge(Session& session, const Repo& repo, const Config& config, const std::optional<Config>& previous)
    {
        TARVLIB_LOG(LogLevel::Debug) << "Purge()";
        KeepSet suites;
        KeepSet supplements;
        KeepSet packages;
        WalkVisitors visitors;
        visitors.onSuite = [&suites](const std::string& name) { Keep(suites, name); };
        visitors.onSupplement = [&supplements](const std::string& name) { Keep(supplements, name); };
        visitors.onPackage = [&packages](const PackageRef& ref) {
            Keep(packages, ref.src);
            Keep(packages, PackageMetadataPath(ref.src));
        };
        // Both walks fill the same sets, so a file that either config references survives; a walk
        // that throws stops Purge before any deletion starts.
        WalkRepository(session, repo, config, visitors);
        if (previous)
        {
            WalkRepository(session, repo, *previous, visitors);
        }
        purge_internal(repo.root / kSuiteDirectory, suites);
        purge_internal(repo.root / kSupplementDirectory, supplements);
        purge_internal(repo.root / kPackageDirectory, packages);
        // With an empty keep set, every regular file under delta is deleted.
        purge_internal(repo.root / kDeltaDirectory, {});
    }
} // namespace tarvlib::vesk3
