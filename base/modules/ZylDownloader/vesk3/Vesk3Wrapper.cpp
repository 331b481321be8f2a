/*
 * Adapts the tarvlib::vesk3 free functions to IVesk3Wrapper. Each method forwards to one library
 * function. On the way it turns string paths into std::filesystem::path and the old config into an
 * engaged std::optional copy. getSuites and getPackages pass the same selection mask.
 * vesk3Wrapper() returns one process-wide instance, created on the first call and owned by a
 * function-local static.
 */
#include "ZylDownloader/vesk3/Vesk3Wrapper.h"

#include "tarvlib/vesk3/ConfigDocument.h"
#include "tarvlib/vesk3/Extraction.h"
#include "tarvlib/vesk3/Purge.h"
#include "tarvlib/vesk3/Repo.h"
#include "tarvlib/vesk3/Session.h"
#include "tarvlib/vesk3/SignedFile.h"
#include "tarvlib/vesk3/Sync.h"
#include "tarvlib/vesk3/Thumbprints.h"
#include "tarvlib/vesk3/Walk.h"

#include <memory>

namespace ZylDownloader
{
    namespace
    {
        // Selected package refs (1) that are reached through suites (4).
        constexpr int SelectedThroughSuites = 1 | 4;
    } // namespace

    std::vector<tarvlib::vesk3::Suite> Vesk3Wrapper::getSuites(Session& session, const Repo& repo, const Config& config)
    {
        // Uses the same mask as getPackages.
        return tarvlib::vesk3::GetSuites(session, repo, config, SelectedThroughSuites);
    }

    std::vector<tarvlib::vesk3::PackageRef> Vesk3Wrapper::getPackagesToInstall(
        Session& session, const Repo& repo, Config& config, const Config& oldConfig)
    {
        // The optional is always engaged, so the library gets a copy of oldConfig and never an
        // empty previous config.
        const std::optional<Config> previous(oldConfig);
        return tarvlib::vesk3::GetPackagesToInstall(session, repo, config, previous);
    }

    std::vector<tarvlib::vesk3::PackageRef> Vesk3Wrapper::getPackages(Session& session, const Repo& repo, const Config& config)
    {
        return tarvlib::vesk3::GetPackages(session, repo, config, SelectedThroughSuites);
    }

    void Vesk3Wrapper::extractPackagesTo(Session& session, const Repo& repo, const Config& config, const std::string& target)
    {
        tarvlib::vesk3::ExtractTo(session, repo, config, std::filesystem::path(target));
    }

    void Vesk3Wrapper::sync(
        Session& session, const Repo& repo, const std::string& sourceUrl, const Config& config, const Config& oldConfig)
    {
        const std::optional<Config> previous(oldConfig);
        tarvlib::vesk3::Sync(session, repo, sourceUrl, config, previous);
    }

    void Vesk3Wrapper::saveConfig(const Config& config, const std::string& path)
    {
        tarvlib::vesk3::SaveConfig(config, std::filesystem::path(path));
    }

    tarvlib::vesk3::Config Vesk3Wrapper::loadConfig(const std::string& path)
    {
        return tarvlib::vesk3::LoadConfig(std::filesystem::path(path));
    }

    std::string Vesk3Wrapper::extractUnverifiedPayload(const std::string& signedFileContent)
    {
        // Forwards to ReadSignedFileUnverified. This method performs no signature check of its
        // own.
        return tarvlib::vesk3::ReadSignedFileUnverified(signedFileContent);
    }

    void Vesk3Wrapper::purge(Session& session, const Repo& repo, const Config& config, const std::optional<Config>& oldConfig)
    {
        tarvlib::vesk3::Purge(session, repo, config, oldConfig);
    }

    IVesk3Wrapper* vesk3Wrapper()
    {
        // The static is set up once, thread-safely, on the first call, and destroyed when the
        // process exits. Callers get a raw, non-owning pointer.
        static const std::unique_ptr<IVesk3Wrapper> vesk3WrapperOwner = std::make_unique<Vesk3Wrapper>();
        return vesk3WrapperOwner.get();
    }
} // namespace ZylDownloader
