#pragma once

#include "tarvlib/vesk3/Config.h"
#include "tarvlib/vesk3/PackageRef.h"

#include <optional>
#include <vector>

namespace tarvlib::vesk3
{
    class Repo;
    class Session;

    // For every decode package of the config's walk, the SHA-256 over the sorted listing of
    // the files that extraction would place under its top-level directory ("<path>|<stored
    // digest>|" per file), stored by package name in config.packageThumbprints. A root is
    // keyed by the package's whole resolved decode path and matched against each file's first
    // path component, so a decode path of two or more components collects no files: stored
    // configurations hold the values computed this way. Reads the packages through
    // LoadPackage; extracts nothing. On failure the thumbprints are left unchanged.
    void CalculatePackageThumbprints(Session& session, const Repo& repo, Config& config);

    // The decode packages of the config's walk (in walk order) except those that the previous
    // config selected with the same name and version and that keep their thumbprint. Updates
    // config.packageThumbprints.
    std::vector<PackageRef> GetPackagesToInstall(
        Session& session, const Repo& repo, Config& config, const std::optional<Config>& previous);
} // namespace tarvlib::vesk3
