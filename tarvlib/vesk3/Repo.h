#pragma once

#include "tarvlib/vesk3/PackageRef.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tarvlib::vesk3
{
    class Session;

    // The local repository: a root with the sub-directories "suite", "supplement", "package"
    // and "delta" (deltas of every remote flavour are kept in "delta").
    //
    // File names come from repository documents and the update service's answer. Every path
    // function checks the name it joins (CheckRepositoryName) and throws
    // std::runtime_error "Format error: unsafe <kind> name '<name>'" for an empty, absolute or
    // ".." name, so no path built here leaves the repository.
    class Repo
    {
    public:
        explicit Repo(std::filesystem::path rootPath);

        std::filesystem::path SuitePath(const std::string& fileName) const;
        std::filesystem::path SupplementPath(const std::string& fileName) const;
        // root / "package" / ref.src.
        std::filesystem::path PackagePath(const PackageRef& ref) const;
        std::filesystem::path DeltaPath(const std::string& fileName) const;
        // secondary / directory / fileName, or nothing without a secondary location.
        std::optional<std::filesystem::path> SecondaryPath(const std::string& directory,
                                                           const std::string& fileName) const;

        // Downloads from the sync url (or the secondary location, when it holds the file), checks
        // and stores one file, and copies it to the secondary location. Each throws when the file
        // cannot be fetched or fails its check; the stored file is then untouched.
        //  - SyncSuite: url/suite/<name>, at most 256 KiB, verified with the Session's trustStore,
        //    and it must be the suite asked for; it is also entered into the Session's suites.
        //  - SyncPackage: url/package/<src>, exactly ref.size bytes, checked by LoadPackage; in
        //    update-cache mode the ref's origin is sent as X-Verification-Authority.
        //  - SyncPackageDelta: url/delta[-2|-3]/<name> by the Session's deltaVersion, at most
        //    100 MiB, stored in the local "delta" directory unchecked (applying it checks it).
        void SyncSuite(Session& session, const std::string& fileName, const std::string& url) const;
        void SyncPackage(Session& session, const PackageRef& ref, const std::string& url) const;
        void SyncPackageDelta(Session& session, const std::string& fileName, const std::string& url) const;

        std::filesystem::path root;
        // A mirror of the repository files, read before the server; empty unless set by a test.
        std::optional<std::filesystem::path> secondary;
    };

    inline constexpr const char* kSuiteDirectory = "suite";
    inline constexpr const char* kSupplementDirectory = "supplement";
    inline constexpr const char* kPackageDirectory = "package";
    inline constexpr const char* kDeltaDirectory = "delta";
} // namespace tarvlib::vesk3
