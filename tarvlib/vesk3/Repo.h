#pragma once

#include "tarvlib/vesk3/PackageRef.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tarvlib::vesk3
{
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

        std::filesystem::path root;
        // A mirror of the repository files, read before the server; empty unless set by a test.
        std::optional<std::filesystem::path> secondary;
    };

    inline constexpr const char* kSuiteDirectory = "suite";
    inline constexpr const char* kSupplementDirectory = "supplement";
    inline constexpr const char* kPackageDirectory = "package";
    inline constexpr const char* kDeltaDirectory = "delta";
} // namespace tarvlib::vesk3
