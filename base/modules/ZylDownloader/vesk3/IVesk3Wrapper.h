#pragma once

#include "tarvlib/vesk3/Config.h"
#include "tarvlib/vesk3/PackageRef.h"
#include "tarvlib/vesk3/Suite.h"

#include <optional>
#include <string>
#include <vector>

namespace tarvlib::vesk3
{
    class Repo;
    class Session;
} // namespace tarvlib::vesk3

namespace ZylDownloader
{
    // The downloader's only way into the repository synchronisation library: each operation
    // forwards to one library function, adding only the fixed selection of suites and packages
    // (selected package refs reached through suites), path conversions and the copy of an old
    // config into an optional. Nothing is caught: the library's exceptions reach the caller.
    class IVesk3Wrapper
    {
    public:
        using Session = tarvlib::vesk3::Session;
        using Repo = tarvlib::vesk3::Repo;
        using Config = tarvlib::vesk3::Config;

        virtual ~IVesk3Wrapper() = default;

        virtual std::vector<tarvlib::vesk3::Suite> getSuites(Session& session, const Repo& repo, const Config& config) = 0;
        // Writes the package thumbprints into config; every package counts as new against an
        // empty old config.
        virtual std::vector<tarvlib::vesk3::PackageRef> getPackagesToInstall(
            Session& session, const Repo& repo, Config& config, const Config& oldConfig) = 0;
        virtual std::vector<tarvlib::vesk3::PackageRef> getPackages(Session& session, const Repo& repo, const Config& config) = 0;
        virtual void extractPackagesTo(Session& session, const Repo& repo, const Config& config, const std::string& target) = 0;
        virtual void sync(
            Session& session, const Repo& repo, const std::string& sourceUrl, const Config& config, const Config& oldConfig) = 0;
        virtual void saveConfig(const Config& config, const std::string& path) = 0;
        virtual Config loadConfig(const std::string& path) = 0;
        // The body of a signed repository file without any signature check.
        virtual std::string extractUnverifiedPayload(const std::string& signedFileContent) = 0;
        virtual void purge(Session& session, const Repo& repo, const Config& config, const std::optional<Config>& oldConfig) = 0;
    };

    // The process-wide adapter, made on first use and kept until exit. Callers fetch it for each
    // call and never keep or delete it.
    IVesk3Wrapper* vesk3Wrapper();
} // namespace ZylDownloader
