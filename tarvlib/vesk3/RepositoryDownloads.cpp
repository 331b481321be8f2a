/*
 * Downloads suites, packages, deltas and supplements into the local repository. Each Repo::Sync
 * method builds the checked local path and tries the secondary mirror through SyncFromSecondary.
 * Otherwise it fetches from the server URL and copies the result to the mirror with
 * CopyToSecondary. The fetch helpers write into a TempFile beside the stored file, count the
 * transfer on the Session and check the content, and only then Commit, so a failed download or
 * check leaves the stored file as it was. SyncSupplement works on a temporary path the caller
 * gives it and can fall back to the stored copy.
 */
#include "tarvlib/vesk3/RepositoryDownloads.h"

#include "tarvlib/base/FormatExceptionDetail.h"
#include "tarvlib/logging/LogStream.h"
#include "tarvlib/vesk3/DocumentLoaders.h"
#include "tarvlib/vesk3/PackageStore.h"
#include "tarvlib/vesk3/Repo.h"
#include "tarvlib/vesk3/RepositoryName.h"
#include "tarvlib/vesk3/Session.h"
#include "tarvlib/vesk3/SyncFile.h"
#include "tarvlib/vesk3/TempFile.h"
#include "tarvlib/base/UrlUtils.h"
#include "tarvlib/vesk3/Walk.h"

#include <stdexcept>

namespace tarvlib::vesk3
{
    namespace
    {
        using tarvlib::logging::LogLevel;

        std::string Describe(const std::exception& e)
        {
            return tarvlib::string::FormatExceptionDetail::CharTraits<char>::ToString(e);
        }

        // The secondary location first, then the server; a new file goes to the secondary too.
        void SyncThroughSecondary(const std::optional<std::filesystem::path>& secondary, const std::string& remoteDirectory,
                                  const std::string& fileName, const std::string& url,
                                  const std::filesystem::path& localPath,
                                  const std::function<void(const std::string&)>& fetch)
        {
            // A file taken from the mirror is not copied back to it.
            if (SyncFromSecondary(secondary, fetch))
            {
                return;
            }
            fetch(JoinUrl(url, remoteDirectory, fileName));
            CopyToSecondary(localPath, secondary);
        }

        // A suite without a nonce cannot be named exactly, but it must still be the suite and
        // version asked for: "vesk3.<name>_<version>[.<nonce without dots>].dat".
        bool NamesSuiteWithoutNonce(const std::string& fileName, const Suite& suite)
        {
            // A suite whose name or version is empty never matches.
            const std::string stem = "vesk3." + suite.name + "_" + suite.version;
            if (suite.name.empty() || suite.version.empty() || !fileName.starts_with(stem) || !fileName.ends_with(".dat"))
            {
                return false;
            }
            // The 4 drops ".dat". For name "core" and version "5": "vesk3.core_5.dat" leaves ""
            // and passes, and "vesk3.core_5.ab.dat" leaves ".ab" and passes.
            // "vesk3.core_5.a.b.dat" leaves ".a.b" and fails, and "vesk3.core_55.dat" leaves "5",
            // which lacks the leading dot, and fails.
            const std::string rest = fileName.substr(stem.size(), fileName.size() - stem.size() - 4);
            return rest.empty() || (rest.size() > 1 && rest.front() == '.' && rest.find('.', 1) == std::string::npos);
        }

        void CheckIsRequestedSuite(const std::string& fileName, const Suite& suite)
        {
            // With a nonce, the name must equal the computed one exactly, so a verified but
            // different suite stored under this name is rejected.
            if (!suite.nonce.empty())
            {
                const std::string computed = SuiteFilename(suite);
                if (computed != fileName)
                {
                    throw std::runtime_error("Error syncing suite " + fileName + ": found valid but unexpected suite " +
                                             computed);
                }
            }
            else if (!NamesSuiteWithoutNonce(fileName, suite))
            {
                throw std::runtime_error("Error syncing suite " + fileName + ": found valid but unexpected suite vesk3." +
                                         suite.name + "_" + suite.version + " (without nonce)");
            }
        }

        void FetchSuite(Session& session, const std::string& fileName, const std::string& url,
                        const std::filesystem::path& localPath)
        {
            TempFile temp(localPath);
            TARVLIB_LOG(LogLevel::Info) << "Syncing suite " << fileName;
            const std::uint64_t size =
                SyncFile(session, url, kMaxDocumentSize, false, temp.TempPath(), std::nullopt, std::nullopt);
            // The transfer counters grow before the check, so a download that is later rejected is
            // still counted.
            ++session.suitesDownloaded;
            session.suiteBytes += size;
            Suite suite = LoadSuiteFile(temp.TempPath(), session.trustStore);
            CheckIsRequestedSuite(fileName, suite);
            // Commit happens only after loading with the trust store and the name check have
            // succeeded; a throw before it leaves the stored suite in place.
            temp.Commit();
            suite.filename = fileName;
            // Entries are keyed by file name, so a repeated sync replaces the earlier entry.
            session.suites.insert_or_assign(fileName, std::move(suite));
        }

        void FetchPackage(Session& session, const PackageRef& ref, const std::string& url,
                          const std::filesystem::path& localPath)
        {
            TempFile temp(localPath);
            TARVLIB_LOG(LogLevel::Info) << "Syncing package " << ref.src << " (" << ref.size << " bytes)";
            // Measured as it arrives: the check below takes that measure instead of reading the file.
            const std::uint64_t size = SyncFile(session, url, ref.size, true, temp.TempPath(), std::nullopt, ref.origin,
                                                &session.packageDigests);
            ++session.packagesDownloaded;
            session.packageBytes += size;
            LoadPackage(ref, temp.TempPath(), session.packageDigests); // the opened archive is closed at once
            temp.Commit();
            // Entries recorded under the temporary path follow the file to its stored name,
            // matching the rename that Commit made.
            session.packageDigests.Renamed(temp.TempPath(), localPath);
        }

        void FetchDelta(Session& session, const std::string& fileName, const std::string& url,
                        const std::filesystem::path& localPath)
        {
            TempFile temp(localPath);
            TARVLIB_LOG(LogLevel::Info) << "Syncing package delta " << fileName;
            const std::uint64_t size = SyncFile(session, url, kMaxDeltaSize, false, temp.TempPath(), std::nullopt, std::nullopt);
            ++session.deltasDownloaded;
            session.deltaBytes += size;
            // No content check precedes this Commit, unlike for suites and packages.
            temp.Commit();
        }

        std::string RemoteDeltaDirectory(std::uint16_t deltaVersion)
        {
            // Version 1 keeps the plain "delta" name; locally, all versions share the one "delta"
            // directory.
            switch (deltaVersion)
            {
            case 1:
                return "delta";
            case 2:
                return "delta-2";
            case 3:
                return "delta-3";
            default:
                throw std::logic_error("Internal error: unknown delta version");
            }
        }

        // Ends SyncSupplement with the stored copy.
        bool FallBack(Session& session, const std::string& fileName, const Supplement& cached, const std::string& message)
        {
            TARVLIB_LOG(LogLevel::Warning) << message;
            ++session.supplementFailures;
            session.supplements.insert_or_assign(fileName, cached);
            // False tells the caller not to commit its temporary file, since the Session now holds
            // the stored copy.
            return false;
        }
    } // namespace

    std::string SuiteFilename(const Suite& suite)
    {
        // Example: name "core", version "5" and nonce "ab" give "vesk3.core_5.ab.dat".
        if (suite.name.empty() || suite.version.empty() || suite.nonce.empty())
        {
            throw std::logic_error("Cannot calculate SuiteFilename: missing name/version/nonce");
        }
        return "vesk3." + suite.name + "_" + suite.version + "." + suite.nonce + ".dat";
    }

    std::optional<std::filesystem::path> Repo::SecondaryPath(const std::string& directory, const std::string& fileName) const
    {
        if (!secondary)
        {
            return std::nullopt;
        }
        // The directory doubles as the kind in the error text; no check is made without a
        // secondary, since then no path is built.
        CheckRepositoryName(fileName, directory);
        return *secondary / directory / fileName;
    }

    void Repo::SyncSuite(Session& session, const std::string& fileName, const std::string& url) const
    {
        const std::filesystem::path localPath = SuitePath(fileName);
        SyncThroughSecondary(SecondaryPath(kSuiteDirectory, fileName), "suite", fileName, url, localPath,
                             [&](const std::string& from) { FetchSuite(session, fileName, from, localPath); });
    }

    void Repo::SyncPackage(Session& session, const PackageRef& ref, const std::string& url) const
    {
        const std::filesystem::path localPath = PackagePath(ref);
        SyncThroughSecondary(SecondaryPath(kPackageDirectory, ref.src), "package", ref.src, url, localPath,
                             [&](const std::string& from) { FetchPackage(session, ref, from, localPath); });
    }

    void Repo::SyncPackageDelta(Session& session, const std::string& fileName, const std::string& url) const
    {
        // This is not routed through SyncThroughSecondary, because the mirror keeps deltas under
        // "delta" while the server directory depends on the Session's deltaVersion.
        const std::filesystem::path localPath = DeltaPath(fileName);
        const auto fetch = [&](const std::string& from) { FetchDelta(session, fileName, from, localPath); };
        const auto secondaryPath = SecondaryPath(kDeltaDirectory, fileName);
        if (SyncFromSecondary(secondaryPath, fetch))
        {
            return;
        }
        fetch(JoinUrl(url, RemoteDeltaDirectory(session.deltaVersion), fileName));
        CopyToSecondary(localPath, secondaryPath);
    }

    bool SyncSupplement(const Repo& repo, Session& session, const std::string& fileName, const std::string& url,
                        const std::filesystem::path& tempPath)
    {
        const std::filesystem::path localPath = repo.SupplementPath(fileName);
        const std::string remote = JoinUrl(url, "supplement", fileName);
        std::optional<Supplement> cached;
        // The stored copy is read with storedTrustStore, while the download below is read with
        // trustStore.
        if (std::filesystem::is_regular_file(localPath))
        {
            TARVLIB_LOG(LogLevel::Info) << "Refreshing supplement " << fileName;
            try
            {
                cached = LoadSupplementFile(localPath, session.storedTrustStore);
            }
            catch (const std::exception&)
            {
                // An unreadable stored copy is simply replaced.
            }
        }
        else
        {
            TARVLIB_LOG(LogLevel::Info) << "Syncing supplement " << fileName;
        }
        // Only a stored copy that loaded is passed to SyncFile as the cached file; without one,
        // every failure below propagates.
        const std::optional<std::filesystem::path> cachedPath = cached ? std::optional(localPath) : std::nullopt;

        std::uint64_t size = 0;
        try
        {
            size = SyncFile(session, remote, kMaxDocumentSize, false, tempPath, cachedPath, std::nullopt);
        }
        catch (const std::exception& e)
        {
            if (!cached)
            {
                // Without a stored copy there is nothing to fall back on, so the error reaches the
                // caller.
                throw;
            }
            return FallBack(session, fileName, *cached,
                            "Failed to refresh supplement: falling back to cached supplement: " + Describe(e));
        }
        // A zero size, as after a "not modified" answer, counts no download.
        if (size != 0)
        {
            session.supplementBytes += size;
            ++session.supplementsDownloaded;
        }

        Supplement downloaded;
        try
        {
            // The temporary file is verified even when it is only a second link to the stored
            // copy.
            downloaded = LoadSupplementFile(tempPath, session.trustStore);
            // The name computed from the document's own name must equal the requested file name,
            // so a verified supplement cannot be stored under another's name.
            const std::string computed = SupplementFilename(downloaded.name);
            if (computed != fileName)
            {
                throw std::runtime_error("Error syncing supplement " + fileName + ": found valid but unexpected supplement " +
                                         computed);
            }
        }
        catch (const std::exception& e)
        {
            if (!cached)
            {
                throw;
            }
            return FallBack(session, fileName, *cached,
                            "Synced invalid supplement: falling back to cached supplement: " + Describe(e));
        }
        // An equal timestamp is accepted; only a strictly older download is refused.
        if (cached && cached->timestamp > downloaded.timestamp)
        {
            return FallBack(session, fileName, *cached,
                            "Already-synced supplement is newer than refreshed supplement: refusing the refresh");
        }
        session.supplements.insert_or_assign(fileName, std::move(downloaded));
        // A "not modified" answer left the temporary name as a second link to the stored copy.
        // Nothing is to be committed: a rename between two links of one file does nothing and
        // would leave both names; the caller's TempFile removes the extra one.
        std::error_code notTheSame;
        // equivalent reports false on an error, such as a missing path, so the temporary file is
        // then committed.
        return !(cachedPath && std::filesystem::equivalent(tempPath, *cachedPath, notTheSame));
    }

    bool SyncFromSecondary(const std::optional<std::filesystem::path>& secondaryPath,
                           const std::function<void(const std::string& url)>& fetch)
    {
        // Without a mirror path, or with no regular file there, the caller goes straight to the
        // server.
        if (!secondaryPath || !std::filesystem::is_regular_file(*secondaryPath))
        {
            return false;
        }
        try
        {
            fetch("file:" + secondaryPath->string());
            return true;
        }
        catch (const std::exception& e)
        {
            // A mirror copy that fails to fetch or check is not fatal: false sends the caller on
            // to the server.
            TARVLIB_LOG(LogLevel::Warning) << "Error syncing from mirror: " << Describe(e);
            return false;
        }
    }

    void CopyToSecondary(const std::filesystem::path& localPath, const std::optional<std::filesystem::path>& secondaryPath)
    {
        if (!secondaryPath)
        {
            return;
        }
        try
        {
            TARVLIB_LOG(LogLevel::Info) << "Copying newly-synced file to secondary location: " << *secondaryPath;
            // Names may contain "/", so parent directories on the mirror may not exist yet.
            std::filesystem::create_directories(secondaryPath->parent_path());
            std::filesystem::copy_file(localPath, *secondaryPath, std::filesystem::copy_options::overwrite_existing);
        }
        catch (const std::exception& e)
        {
            // A failed copy only logs a warning; the local file is already stored.
            TARVLIB_LOG(LogLevel::Warning) << "Failed to copy newly synced file to secondary location: " << Describe(e);
        }
    }
} // namespace tarvlib::vesk3
