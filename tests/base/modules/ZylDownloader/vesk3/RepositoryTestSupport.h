#pragma once

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "tarvlib/vesk3/Config.h"
#include "tarvlib/vesk3/ConfigDocument.h"
#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/ScopedInstallRoot.h"
#include "tests/support/TempDir.h"
#include "tests/support/signedfile/SignedFileFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace RepositoryTests
{
    inline const Common::ApplicationConfiguration::IApplicationPathManager& paths()
    {
        return Common::ApplicationConfiguration::applicationPathManager();
    }

    // A signed base suite without supplement refs: enough for a saved config to fit the cache.
    inline const std::string& signedBaseSuite()
    {
        static const std::string file = [] {
            TestSupport::SignedFileRecipe recipe;
            recipe.body = "<suite><package-ref name=\"base\"><platforms><platform name=\"LINUX_INTEL_LIBC6\"/>"
                        "</platforms></package-ref></suite>";
            return TestSupport::MakeSignedFile(recipe);
        }();
        return file;
    }

    // A temporary installation root with the folders a run expects, and the telemetry folder.
    class RepositoryTestBase : public ::testing::Test
    {
    protected:
        RepositoryTestBase() { resetInstallation(); }

        static void resetInstallation()
        {
            namespace fs = std::filesystem;
            // The logs stay: the sync library's log writer thread may still be appending to its
            // rolling file, and removing the folder under it races with that.
            const fs::path logs = fs::path(paths().getInstallPath()) / "logs";
            for (const auto& entry : fs::directory_iterator(paths().getInstallPath()))
            {
                if (entry.path() != logs)
                {
                    fs::remove_all(entry.path());
                }
            }
            fs::create_directories(paths().getBaseLogDirectory());
            fs::create_directories(fs::path(paths().getVesk3ConfigFilePath()).parent_path());
        }

        // Saves a previous run's config whose base suite is cached.
        static void savePreviousConfig(const std::set<std::string>& suites, const std::set<std::string>& releaseGroups)
        {
            namespace fs = std::filesystem;
            tarvlib::vesk3::Config config;
            config.suites = suites;
            config.releaseGroups = releaseGroups;
            tarvlib::vesk3::SaveConfig(config, paths().getVesk3ConfigFilePath());
            const fs::path suiteDirectory = fs::path(paths().getLocalRepositoryCacheDirectory()) / "suite";
            fs::create_directories(suiteDirectory);
            for (const auto& suite : suites)
            {
                std::ofstream(suiteDirectory / suite, std::ios::binary) << signedBaseSuite();
            }
        }

        static void touchRefreshMarker() { std::ofstream(paths().getKovRefreshMarkerFilePath()) << ""; }

        std::string telemetry(const std::string& name) const
        {
            return std::filesystem::exists(telemetryDir_ / name) ? telemetryDir_.readFile(name) : "<none>";
        }

        TestSupport::ScopedInstallRoot root_;
        TestSupport::TempDir telemetryDir_{ "repository-telemetry" };
        TestSupport::ScopedEnvironmentVariable telemetryVariable_{ "TARVEX_TEMP_DIRECTORY", telemetryDir_.str() };
    };
} // namespace RepositoryTests
