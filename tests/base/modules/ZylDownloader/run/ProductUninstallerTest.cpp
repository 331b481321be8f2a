/*
 * Tests ProductUninstaller against a sandbox install root. The fixture writes shell uninstall
 * scripts into the installed-products directory and, optionally, a file under a matching
 * distribution folder. The uninstaller runs through a FakeRepository whose shared state points at
 * that distribution directory. Each test then checks which scripts ran, using a "ran" file the
 * scripts append to, which folders survive, what products come back, and what was logged.
 */
#include "ZylDownloader/ProductUninstaller.h"

#include "Common/Logging/Logger.h"

#include "tests/base/modules/ZylDownloader/support/FakeRepository.h"
#include "tests/base/modules/ZylDownloader/support/StandIns.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedInstallRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{
    namespace fs = std::filesystem;
    using namespace DownloaderTest;
    using ZylDownloader::ProductUninstaller;

    // Installed plugins of a sandbox installation: each uninstall script records its run in
    // <installed-products>/ran and exits with the code given.
    class ProductUninstallerTest : public ::testing::Test
    {
    protected:
        // The body runs after every member is initialised, so root already exists when
        // distribution() is called, and every FakeRepository built later sees this directory.
        ProductUninstallerTest() { state->distributionDirectory = distribution(); }

        std::string installed() const { return root.str() + "/base/update/var/installedproducts"; }
        std::string distribution() const { return root.str() + "/base/update/cache/vesk3distribution"; }

        void installPlugin(const std::string& scriptName, int exitCode = 0, const std::string& line = "")
        {
            // The script appends its name and arguments to "ran" beside the installed-products
            // directory, prints "uninstalling", and exits with exitCode. With no arguments "$*" is
            // empty, so running installPlugin("a.sh") records "a.sh " with a trailing space.
            writeExecutable(
                installed() + "/" + scriptName,
                "#!/bin/sh\necho \"" + scriptName + " $*\" >> '" + installed() + "/../ran'\necho uninstalling\nexit " +
                    std::to_string(exitCode) + "\n");
            // A distribution folder is only created when a line is given, so "c.sh.bak" in the
            // first test has a script but no folder.
            if (!line.empty())
            {
                root.dir().writeFile("base/update/cache/vesk3distribution/" + line + "/file", "x");
            }
        }

        std::vector<std::string> readRan() const
        {
            std::vector<std::string> lines;
            // If no script has run, the file does not exist, getline fails at once, and an empty
            // vector is returned.
            std::ifstream file(installed() + "/../ran");
            for (std::string line; std::getline(file, line);)
            {
                lines.push_back(line);
            }
            return lines;
        }

        std::vector<DownloadedProduct> removeNotDownloaded(const std::vector<DownloadedProduct>& downloaded)
        {
            // A fresh repository is built per call, but it shares state, so the distribution
            // directory set in the constructor carries over.
            FakeRepository repository(state);
            return ProductUninstaller().removeProductsNotDownloaded(downloaded, repository);
        }

        TestSupport::ScopedInstallRoot root;
        TestSupport::LogCapture logs;
        // Shared so that the constructor and every FakeRepository read and write the same State.
        std::shared_ptr<FakeRepository::State> state = std::make_shared<FakeRepository::State>();
    };

    TEST_F(ProductUninstallerTest, removesOnlyPluginsThatAreNoLongerDownloaded)
    {
        installPlugin("b.sh", 0, "b");
        installPlugin("a.sh", 0, "a");
        installPlugin("keep.sh", 0, "keep");
        installPlugin("c", 0, "c");
        installPlugin("c.sh.bak", 0);

        // "keep" protects keep.sh, so ".sh" is dropped when matching, but "C" protects neither the
        // script "c" nor its folder. Scripts run in name order even though b.sh was installed
        // before a.sh, giving a, b, c, c.sh.bak.
        const auto removed = removeNotDownloaded({ makeProduct("keep"), makeProduct("C") });
        ASSERT_EQ(removed.size(), 4U);
        EXPECT_EQ(readRan(), (std::vector<std::string>{ "a.sh ", "b.sh ", "c ", "c.sh.bak " }));
        for (const auto& product : removed)
        {
            EXPECT_TRUE(product.productIsBeingUninstalled());
            EXPECT_FALSE(product.hasError());
        }
        EXPECT_EQ(removed[0].getLine(), "a");
        EXPECT_EQ(removed[0].distributePath(), distribution() + "/a");
        // Removing a plugin deletes its distribution folder, while the still-downloaded "keep"
        // folder stays.
        EXPECT_FALSE(fs::exists(distribution() + "/a"));
        EXPECT_FALSE(fs::exists(distribution() + "/c"));
        EXPECT_TRUE(fs::exists(distribution() + "/keep"));
        EXPECT_TRUE(logs.has("zyldownloader", log4cplus::INFO_LOG_LEVEL, "Downloaded products: keep, C"));
        EXPECT_TRUE(logs.has("zyldownloader", log4cplus::WARN_LOG_LEVEL, "Uninstalling plugin a since it was removed from warehouse"));
    }

    TEST_F(ProductUninstallerTest, failedScriptKeepsTheFolderAndReportsUninstallFailed)
    {
        // A script exiting with 3 yields UNINSTALLFAILED with the script path and code in the
        // description, and its folder is not deleted.
        installPlugin("a.sh", 3, "a");
        const auto removed = removeNotDownloaded({});
        ASSERT_EQ(removed.size(), 1U);
        EXPECT_EQ(removed[0].getError().status, Common::DownloadReport::UNINSTALLFAILED);
        EXPECT_EQ(
            removed[0].getError().Description,
            "Failed to uninstall product '" + installed() + "/a.sh', code '3' with error, Process did not complete successfully");
        EXPECT_TRUE(fs::exists(distribution() + "/a/file"));
        // The script's stdout is logged at support level. logs.dump() prints every captured line
        // if the check fails.
        EXPECT_TRUE(logs.has("zyldownloader", Common::Logging::SUPPORT_LOG_LEVEL, "uninstalling\n")) << logs.dump();
    }

    TEST_F(ProductUninstallerTest, entriesThatWouldNameTheDistributionDirectoryOrItsParentAreRefused)
    {
        fs::create_directories(distribution());
        root.dir().writeFile("base/update/cache/keep-me", "sibling of the distribution directory");
        // Without ".sh" these names become "", "." and "..", which would resolve to the
        // distribution directory or its parent. None of them runs, and both the directory and the
        // sibling file "keep-me" survive.
        for (const std::string name : { ".sh", "..sh", "...sh" })
        {
            installPlugin(name, 0);
        }
        EXPECT_TRUE(removeNotDownloaded({}).empty());
        EXPECT_TRUE(readRan().empty());
        EXPECT_TRUE(fs::exists(root.str() + "/base/update/cache/keep-me"));
        EXPECT_TRUE(fs::exists(distribution()));
    }

    TEST_F(ProductUninstallerTest, removalOutsideTheDistributionDirectoryIsALogicError)
    {
        installPlugin("a.sh", 0);
        const std::string script = installed() + "/a.sh";
        // Each path is the distribution directory itself (written three ways), a sibling that
        // shares its prefix, or the path nested under another root. Every one must throw.
        for (const std::string& path : { distribution(), distribution() + "/", distribution() + "/x/..",
                                        distribution() + "-sibling/a", "/elsewhere" + distribution() })
        {
            auto product = makeProduct("a");
            product.setDistributePath(path);
            EXPECT_THROW(ProductUninstaller().removeProducts({ { script, product } }), std::logic_error) << path;
        }
        auto inside = makeProduct("a");
        // Although it contains "." and a trailing slash, this path resolves inside the
        // distribution directory, so it is accepted.
        inside.setDistributePath(distribution() + "/./a/");
        EXPECT_EQ(ProductUninstaller().removeProducts({ { script, inside } }).size(), 1U);
    }

    TEST_F(ProductUninstallerTest, missingInstalledProductsDirectoryRemovesNothing)
    {
        // No plugin is installed here, so nothing is run or returned.
        EXPECT_TRUE(removeNotDownloaded({}).empty());
    }

    TEST_F(ProductUninstallerTest, downgradePreparation)
    {
        installPlugin("a.sh", 0);
        installPlugin("b.sh", 2);
        ProductUninstaller uninstaller;
        // The script runs with "--downgrade --force". The result is true only on exit code 0,
        // false on a non-zero code, and false for a missing script, which leaves no line in "ran".
        EXPECT_TRUE(uninstaller.prepareProductForDowngrade(installed() + "/a.sh"));
        EXPECT_FALSE(uninstaller.prepareProductForDowngrade(installed() + "/b.sh"));
        EXPECT_FALSE(uninstaller.prepareProductForDowngrade(installed() + "/missing.sh"));
        EXPECT_EQ(readRan(), (std::vector<std::string>{ "a.sh --downgrade --force", "b.sh --downgrade --force" }));
        EXPECT_TRUE(logs.has(
            "zyldownloader",
            log4cplus::ERROR_LOG_LEVEL,
            "Failed to prepare product for downgrade, running '" + installed() +
                "/b.sh', code '2' with error, Process did not complete successfully."));
    }
} // namespace
