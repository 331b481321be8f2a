/*
 * Declares the IVesk3Wrapper implementation whose methods each forward to one tarvlib::vesk3
 * function; Vesk3Wrapper.cpp defines them.
 */
#pragma once

#include "ZylDownloader/vesk3/IVesk3Wrapper.h"

namespace ZylDownloader
{
    // IVesk3Wrapper over the tarvlib::vesk3 library functions.
    class Vesk3Wrapper : public IVesk3Wrapper
    {
    public:
        std::vector<tarvlib::vesk3::Suite> getSuites(Session& session, const Repo& repo, const Config& config) override;
        // config is taken by non-const reference, so the library call may change it.
        std::vector<tarvlib::vesk3::PackageRef> getPackagesToInstall(
            Session& session, const Repo& repo, Config& config, const Config& oldConfig) override;
        std::vector<tarvlib::vesk3::PackageRef> getPackages(Session& session, const Repo& repo, const Config& config) override;
        void extractPackagesTo(Session& session, const Repo& repo, const Config& config, const std::string& target) override;
        void sync(Session& session, const Repo& repo, const std::string& sourceUrl, const Config& config, const Config& oldConfig)
            override;
        void saveConfig(const Config& config, const std::string& path) override;
        Config loadConfig(const std::string& path) override;
        std::string extractUnverifiedPayload(const std::string& signedFileContent) override;
        // Unlike sync and getPackagesToInstall, this takes the old config already wrapped as an
        // optional, which may be empty.
        void purge(Session& session, const Repo& repo, const Config& config, const std::optional<Config>& oldConfig) override;
    };
} // namespace ZylDownloader
