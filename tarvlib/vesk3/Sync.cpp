/*
 * Runs one repository sync. Sync clears the Session's supplements, sets up a SyncRun, loads the
 * previous config's suites into a separate search Session, makes or keeps the HTTP connection, and
 * then walks the new config. For each suite, supplement and package, the walk's visitors decide
 * whether to keep the stored file or download it; a package may instead be rebuilt from a delta
 * against the version the previous config used. Lookups of older packages walk the search Session,
 * which starts as a copy of the caller's suites, so they do not fill the caller's maps. Downloaded
 * supplements wait in temporary files until the walk has finished.
 */
#include "tarvlib/vesk3/Sync.h"

#include "tarvlib/base/FormatExceptionDetail.h"
#include "tarvlib/logging/LogStream.h"
#include "tarvlib/vesk3/PackageDelta.h"
#include "tarvlib/vesk3/PackageStore.h"
#include "tarvlib/vesk3/Repo.h"
#include "tarvlib/vesk3/RepositoryDownloads.h"
#include "tarvlib/vesk3/Session.h"
#include "tarvlib/vesk3/SessionConnection.h"
#include "tarvlib/vesk3/TempFile.h"
#include "tarvlib/vesk3/Walk.h"

#include <list>
#include <memory>

namespace tarvlib::vesk3
{
    namespace
    {
        using tarvlib::logging::LogLevel;
        namespace fs = std::filesystem;

        // A prefix test: rfind from position 0 only matches at the start.
        bool IsHttpUrl(const std::string& url) { return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0; }

        void PrepareConnection(Session& session, const std::string& url)
        {
            // A file: source keeps whatever connection is already held. An http(s) source reuses
            // the held connection only when its base URL equals the url exactly.
            if (!IsHttpUrl(url) || (session.connection && session.connection->BaseUrl() == url))
            {
                return;
            }
            session.connection = std::make_unique<SessionConnection>(session, url);
        }

        // The search for an older version: the last ref of that name the previous walk visits.
        std::optional<PackageRef> find_package_any_version(
            Session& session, const Repo& repo, const std::optional<Config>& previous, const PackageRef& ref)
        {
            // Every matching candidate overwrites found, so the last one visited wins; previous
            // must hold a value.
            std::optional<PackageRef> found;
            WalkVisitors visitors;
            visitors.onPackage = [&](const PackageRef& candidate) {
                if (candidate.name == ref.name)
                {
                    found = candidate;
                }
            };
            WalkRepository(session, repo, *previous, visitors);
            return found;
        }

        bool StoredPackageLoads(Session& session, const Repo& repo, const PackageRef& ref)
        {
            // A missing file, or one that LoadPackage rejects with any exception, counts as not
            // stored, and the package is fetched again.
            const fs::path path = repo.PackagePath(ref);
            if (!fs::is_regular_file(path))
            {
                return false;
            }
            try
            {
                LoadPackage(ref, path, session.packageDigests);
                return true;
            }
            catch (const std::exception&)
            {
                return false;
            }
        }

        // Holds the state of one Sync call. It keeps references to Sync's arguments, so it only
        // lives on Sync's stack.
        class SyncRun
        {
        public:
            SyncRun(Session& session, const Repo& repo, const std::string& url, const std::optional<Config>& previous)
                : session_(session), repo_(repo), url_(url), previous_(previous), search_(session.trustDirs)
            {
                // search_ loads its own trust stores from the same directories and starts from a
                // copy of the suites the caller has parsed.
                search_.suites = session.suites;
            }

            void LoadPreviousSuites()
            {
                if (!previous_)
                {
                    return;
                }
                try
                {
                    // The previous config's suites are loaded into search_ only, so they never
                    // enter the caller's Session.
                    GetSuites(search_, repo_, *previous_, kMaskDecode | kMaskFromSuite);
                }
                catch (const std::exception&)
                {
                    // A previous configuration that no longer loads only rules out deltas.
                }
            }

            void Walk(const Config& config)
            {
                WalkVisitors visitors;
                visitors.onSuite = [this](const std::string& name) { SuiteStep(name); };
                visitors.onSupplement = [this](const std::string& name) { SupplementStep(name); };
                visitors.onPackage = [this](const PackageRef& ref) { PackageStep(ref); };
                WalkRepository(session_, repo_, config, visitors);
                // Reached only when the walk returned normally, so a throwing walk leaves every
                // pending TempFile uncommitted. A Commit that throws stops the loop and leaves the
                // later ones uncommitted.
                for (TempFile& supplement : pending_)
                {
                    supplement.Commit();
                }
            }

        private:
            void SuiteStep(const std::string& name)
            {
                // A stored suite that fails to load for any reason falls through to SyncSuite.
                if (fs::is_regular_file(repo_.SuitePath(name)))
                {
                    try
                    {
                        LoadCachedSuite(session_, repo_, name);
                        return;
                    }
                    catch (const std::exception&)
                    {
                    }
                }
                repo_.SyncSuite(session_, name, url_);
            }

            void SupplementStep(const std::string& name)
            {
                // The map was emptied when Sync began, so only entries added since then cause a
                // skip.
                if (session_.supplements.count(name) != 0)
                {
                    return;
                }
                // The download goes to the TempFile's temporary path. Only a true result from
                // SyncSupplement queues it; otherwise the TempFile is destroyed at the end of this
                // step.
                TempFile download(repo_.SupplementPath(name));
                if (SyncSupplement(repo_, session_, name, url_, download.TempPath()))
                {
                    pending_.push_back(std::move(download));
                }
            }

            void PackageStep(const PackageRef& ref)
            {
                if (StoredPackageLoads(session_, repo_, ref))
                {
                    return;
                }
                // A delta is tried only for packages of at least deltaMinimumSize bytes, and only
                // when there is a previous config. With the default 102400, a 50000-byte package
                // that is not stored is downloaded whole.
                if (ref.size >= session_.deltaMinimumSize && previous_)
                {
                    try
                    {
                        if (TryDelta(ref))
                        {
                            return;
                        }
                    }
                    catch (const std::exception& e)
                    {
                        TARVLIB_LOG(LogLevel::Warning)
                            << "Delta " << ref.name << " failed: "
                            << tarvlib::string::FormatExceptionDetail::CharTraits<char>::ToString(e);
                        TARVLIB_LOG(LogLevel::Warning) << "Syncing full package instead";
                    }
                }
                // Reached when the stored copy was unusable and no delta produced the package.
                repo_.SyncPackage(session_, ref, url_);
            }

            bool TryDelta(const PackageRef& ref)
            {
                // A false result means either that the previous walk names no version of this
                // package or that the version it names is not stored.
                const std::optional<PackageRef> older = find_package_any_version(search_, repo_, previous_, ref);
                if (!older || !fs::is_regular_file(repo_.PackagePath(*older)))
                {
                    return false;
                }
                const std::string deltaName = PackageDeltaName(*older, ref);
                // The delta is downloaded first, then applied to the stored older package to write
                // the new package's path, using the date-checking trust store and recording into
                // packageDigests.
                repo_.SyncPackageDelta(session_, deltaName, url_);
                const fs::path deltaPath = repo_.DeltaPath(deltaName);
                ApplyPackageDelta(*older, repo_.PackagePath(*older), ref, repo_.PackagePath(ref), deltaPath,
                                  session_.trustStore, &session_.packageDigests);
                const std::uint64_t deltaSize = fs::file_size(deltaPath);
                // Savings count only when the delta is smaller: a 1,000,000-byte package built
                // from a 200,000-byte delta adds 800,000 to deltaSavedBytes.
                if (deltaSize < ref.size)
                {
                    session_.deltaSavedBytes += ref.size - deltaSize;
                }
                return true;
            }

            Session& session_;
            const Repo& repo_;
            const std::string& url_;
            const std::optional<Config>& previous_;
            Session search_;
            // std::list keeps each TempFile at one address while more are appended.
            std::list<TempFile> pending_;
        };
    } // namespace

    void Sync(Session& session, const Repo& repo, const std::string& url, const Config& config,
              const std::optional<Config>& previous)
    {
        TARVLIB_LOG(LogLevel::Debug) << "Sync()";
        // Emptied first, so supplements parsed by an earlier Sync neither remain in the map nor
        // cause SupplementStep to skip a download.
        session.supplements.clear();
        SyncRun run(session, repo, url, previous);
        run.LoadPreviousSuites();
        // The connection is prepared after the previous suites were loaded and before the walk
        // downloads anything.
        PrepareConnection(session, url);
        run.Walk(config);
    }
} // namespace tarvlib::vesk3
