// Extraction, thumbprints and purge over a repository made by the test publisher, with
// package zips from our reproducible writer (which stores each entry's SHA-256).
#include "tarvlib/crypto/MultiDigest.h"
#include "tarvlib/vesk3/Extraction.h"
#include "tarvlib/vesk3/PackageStore.h"
#include "tarvlib/vesk3/Purge.h"
#include "tarvlib/vesk3/Repo.h"
#include "tarvlib/vesk3/Session.h"
#include "tarvlib/vesk3/Thumbprints.h"
#include "tarvlib/vesk3/Walk.h"
#include "tarvlib/zip/ZipWriter.h"
#include "tests/support/TarvlibLogCapture.h"
#include "tests/tarvlib/vesk3/FilesBelow.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "tests/support/repository/RepositoryPublisher.h"
#include "tests/support/tools/ToolRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tarvlib::vesk3;
using tarvlib::logging::LogLevel;
using TestSupport::PublishPackageRef;
using TestSupport::PublishSuite;
namespace fs = std::filesystem;
using Vesk3Test::FilesBelow;

namespace
{
    // The publisher writes suite Base, version 1, nonce n1 under this name. The purge test expects
    // it at suite/ followed by this name.
    const std::string kSuite = "vesk3.Base_1.n1.dat";

    std::string Sha256(const std::string& content)
    {
        // The MultiDigest is set up for SHA-256 only, and that same digest is read back.
        tarvlib::crypto::MultiDigest digest(tarvlib::crypto::Sha256);
        digest.update(content);
        return digest.digest(tarvlib::crypto::Sha256);
    }

    // A package-ref plus the entries its zip will hold, in order. When withHash is false, no
    // digest is stored for the entries, so a later extraction has nothing to compare and rewrites
    // them (see data below).
    struct Package
    {
        PublishPackageRef ref;
        std::vector<std::pair<std::string, std::string>> entries;
        bool withHash = true;
    };

    // Every call writes to the same scratch file, building.zip, and reads it back before
    // returning. So each package's bytes are taken before the next call overwrites the file.
    std::string ZipBytes(const TestSupport::TempDir& dir, const Package& package)
    {
        const fs::path path = dir.path() / "building.zip";
        tarvlib::zip::ZipWriter writer(path);
        for (const auto& [name, content] : package.entries)
        {
            auto entry = writer.Entry(name, {}, false);
            if (package.withHash)
            {
                // The SHA-256 of the entry's content is stored with the entry only for packages
                // that ask for it.
                entry.SetHash(23, Sha256(content));
            }
            entry.Write(content);
            entry.Finish();
        }
        writer.Close();
        return TestSupport::ReadBinaryFile(path.string());
    }

    PublishPackageRef Ref(const std::string& name, const std::string& decodePath, bool includeRoot = false)
    {
        // Version "1" gives package files such as package/app_1.zip, as the purge test expects,
        // unless src is set.
        PublishPackageRef ref = PublishPackageRef::of(name, "1");
        ref.decodePath = decodePath;
        ref.includeRoot = includeRoot;
        return ref;
    }

    // Suite Base with: app (decode app, defines @app, counts top-level files), plugin (decode
    // @app/plugins), data (decode path ".": extracted at the top level, not decoded) and
    // sub/lib (src in a subdirectory).
    std::vector<Package> Packages()
    {
        Package app{Ref("app", "app", true), {{"bin/app", "app binary"}, {"README", "read me"}}};
        // Plugin's decode path "@app/plugins" resolves through this symbol; ExtractTo puts p.so at
        // app/plugins/p.so.
        app.ref.symbolicPaths = {"@app"};
        Package plugin{Ref("plugin", "@app/plugins"), {{"p.so", "plugin"}}};
        Package data{Ref("data", "."), {{"top.dat", "top"}}, false};
        Package lib{Ref("lib", "lib"), {{"lib.so", "lib"}}};
        // The zip lives below a subdirectory of package/, and purge keeps it at
        // package/sub/lib_1.zip.
        lib.ref.src = "sub/lib_1.zip";
        return {app, plugin, data, lib};
    }

    // Tests can plant files with dir.writeFile("dist/...") or ("repo/..."), because the target
    // directory and the repository both sit inside the temp dir. The session trusts the shared
    // test PKI's "trust-rsa" entry.
    class RepositoryOperationsTest : public ::testing::Test
    {
    protected:
        TestSupport::TempDir dir{"repo-ops"};
        fs::path root = dir.path() / "repo";
        fs::path target = dir.path() / "dist";
        Repo repo{root};
        Session session{{TestSupport::TestPki::shared().path("trust-rsa")}};
        Config config;

        void SetUp() override
        {
            // Only the published suite file is selected, so every test starts from the four
            // packages of Packages().
            config.suites = {kSuite};
            Publish(Packages());
        }

        // Each zip is stored under "package" at its ref's src, and the refs keep their order in
        // the suite. Calling Publish again writes a new suite Base with the same name.
        void Publish(const std::vector<Package>& packages)
        {
            TestSupport::RepositoryPublisher publisher(root.string());
            PublishSuite suite;
            suite.name = "Base";
            suite.version = "1";
            suite.nonce = "n1";
            for (const auto& package : packages)
            {
                publisher.raw("package", package.ref.src, ZipBytes(dir, package));
                suite.packageRefs.push_back(package.ref);
            }
            publisher.suite(suite).publish();
            // Drops the suites the session already holds, so a test that republishes sees the new
            // package list.
            session.suites.clear();
        }
    };
} // namespace

// Files no package produced are removed. This includes app/Readme, which differs from the
// package's README only in letter case.
TEST_F(RepositoryOperationsTest, ExtractToResolvesSymbolsAndPrunesWhatNoPackageProduced)
{
    dir.writeFile("dist/stray/old.txt", "old");
    dir.writeFile("dist/app/Readme", "another file than the README the package writes: pruned");

    ExtractTo(session, repo, config, target);

    EXPECT_EQ(FilesBelow(target),
              (std::vector<std::string>{"app/README", "app/bin/app", "app/plugins/p.so", "lib/lib.so", "top.dat"}));
    EXPECT_EQ(TestSupport::ReadBinaryFile((target / "app/plugins/p.so").string()), "plugin");

    // Again: everything with a stored digest is up to date; top.dat has none and is rewritten.
    TestSupport::TarvlibLogCapture log;
    // The second run skips every entry that has a stored digest. Only data, zipped without
    // digests, is extracted and decoded again.
    ExtractTo(session, repo, config, target);
    EXPECT_EQ(log.at(LogLevel::Info), (std::vector<std::string>{"Extracting package data_1.zip",
                                                                 "Decoding " + (target / "top.dat").string()}));
}

// With an empty suite the target is created on the first run. On the second run the stray file x
// is pruned, but the directory itself stays.
TEST_F(RepositoryOperationsTest, ExtractToKeepsOrCreatesAnEmptyTarget)
{
    Publish({});
    ExtractTo(session, repo, config, target);
    EXPECT_TRUE(fs::is_directory(target));
    dir.writeFile("dist/x", "x");
    ExtractTo(session, repo, config, target);
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_TRUE(fs::is_empty(target));
}

TEST_F(RepositoryOperationsTest, ExtractToStopsAtAPackageThatFailsItsCheck)
{
    // Replacing plugin's zip with other bytes makes its check fail, and the whole extraction
    // throws.
    TestSupport::WriteBinaryFile((root / "package/plugin_1.zip").string(), "not the package");
    EXPECT_ANY_THROW(ExtractTo(session, repo, config, target));
}

TEST_F(RepositoryOperationsTest, ThumbprintsMatchAnIndependentComputation)
{
    nlohmann::json input;
    // The decode paths already resolved, as the script expects them: "@app/plugins" becomes
    // app/plugins, and data's "." becomes the empty path.
    const std::map<std::string, std::string> resolved = {
        {"app", "app"}, {"plugin", "app/plugins"}, {"data", ""}, {"lib", "lib"}};
    for (const auto& ref : GetPackages(session, repo, config, 1 | 2 | 4 | 8))
    {
        input["packages"].push_back({{"zip", repo.PackagePath(ref).string()},
                                     {"decodePath", resolved.at(ref.name)},
                                     {"decode", ref.decode},
                                     {"includeRoot", ref.includeRoot},
                                     {"name", ref.name}});
    }
    TestSupport::WriteBinaryFile(dir / "input.json", input.dump());
    // The script reads the JSON on stdin and prints a name-to-thumbprint object, which is parsed
    // below and compared with what the library computed.
    const std::string expected = TestSupport::RunToolOrThrow(
        "/usr/bin/python3 " + std::string(TARVEX_SOURCE_DIR) + "/tests/tarvlib/vesk3/repository/thumbprints.py < " +
        dir / "input.json");

    // Writes the results into config.packageThumbprints.
    CalculatePackageThumbprints(session, repo, config);

    const auto computed = nlohmann::json::parse(expected).get<std::map<std::string, std::string>>();
    EXPECT_EQ(config.packageThumbprints, computed);
    // The two-component decode path lists nothing: the thumbprint of no bytes.
    EXPECT_EQ(config.packageThumbprints.at("plugin"),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST_F(RepositoryOperationsTest, PackagesToInstallFollowVersionsAndThumbprints)
{
    const auto names = [](const std::vector<PackageRef>& refs) {
        std::set<std::string> result;
        for (const auto& ref : refs)
        {
            result.insert(ref.name);
        }
        return result;
    };
    // data's decode path "." means it is not decoded: never returned, no thumbprint of its own.
    const std::set<std::string> all{"app", "plugin", "lib"};
    // With no previous config, every decoded package is returned, and config gets a thumbprint for
    // each of them.
    EXPECT_EQ(names(GetPackagesToInstall(session, repo, config, std::nullopt)), all);
    EXPECT_EQ(config.packageThumbprints.size(), 3u);

    Config current = config;
    current.packageThumbprints.clear();
    // Current's thumbprints were cleared, yet nothing needs installing. They are computed again
    // and match the previous ones.
    EXPECT_TRUE(GetPackagesToInstall(session, repo, current, config).empty());

    Config previous = config;
    previous.packageThumbprints.erase("lib");
    previous.packageThumbprints["app"] = "changed";
    // A package is returned when its previous thumbprint differs, as app does, or is missing, as
    // lib is. Plugin, unchanged, is left out.
    EXPECT_EQ(names(GetPackagesToInstall(session, repo, current, previous)), (std::set<std::string>{"app", "lib"}));

    // A new file under app's directory (from plugin) changes app's thumbprint; plugin's own
    // root (two components) lists nothing, so its thumbprint stays.
    auto packages = Packages();
    // Adds a second file to plugin and republishes. Then it starts from a fresh config that
    // selects only the suite again.
    packages[1].entries.push_back({"extra.so", "more"});
    Publish(packages);
    current = Config{};
    current.suites = {kSuite};
    EXPECT_EQ(names(GetPackagesToInstall(session, repo, current, config)), (std::set<std::string>{"app"}));
}

TEST_F(RepositoryOperationsTest, PurgeKeepsReferencedFilesByTheirPathBelowEachDirectory)
{
    // The metadata file for app_1.zip is app_1.metadata, which the expected listing shows is kept.
    WritePackageMetadata(PackageMetadataPath(root / "package/app_1.zip"), {5, "ab"});
    dir.writeFile("repo/package/other/lib_1.zip", "same last name, other place");
    dir.writeFile("repo/package/lib_1.zip", "same last name, top level");
    dir.writeFile("repo/package/a/b/stray", "stray");
    dir.writeFile("repo/package/~app_1.zip~1~1.tmp", "stray temporary file");
    dir.writeFile("repo/package/" + kSuite, "a suite copy in the package folder");
    dir.writeFile("repo/suite/vesk3.Old_1.n1.dat", "stray suite");
    dir.writeFile("repo/delta/app_0.n_1.n1.dat", "delta");
    TestSupport::TarvlibLogCapture log;

    // Files are kept by their full path below package/. The same last name in another directory,
    // temporary files, a suite copy under package/ and an unlisted suite are all removed. The
    // delta file is removed while its directory stays.
    Purge(session, repo, config, std::nullopt);

    EXPECT_EQ(FilesBelow(root), (std::vector<std::string>{"package/app_1.metadata", "package/app_1.zip",
                                                          "package/data_1.zip", "package/plugin_1.zip",
                                                          "package/sub/lib_1.zip", "suite/" + kSuite}));
    EXPECT_TRUE(fs::is_directory(root / "delta"));
    // A missing supplement directory is only logged at Debug level, and purging goes on.
    EXPECT_TRUE(log.contains(LogLevel::Debug, "Purge skipped: Path does not exist: " + (root / "supplement").string()));
    EXPECT_TRUE(log.contains(LogLevel::Info, "Purging dir " + (root / "package/a/b").string() + "\\"));
}

TEST_F(RepositoryOperationsTest, PurgeKeepsWhatThePreviousConfigStillNeedsAndStopsOnAWalkError)
{
    // The previous config points at a suite that cannot be read. Purge throws before deleting
    // anything, so that suite file survives.
    dir.writeFile("repo/suite/vesk3.Old_1.n1.dat", "previous suite, unreadable");
    Config previous;
    previous.suites = {"vesk3.Old_1.n1.dat"};
    EXPECT_ANY_THROW(Purge(session, repo, config, previous));
    EXPECT_TRUE(fs::exists(root / "suite/vesk3.Old_1.n1.dat"));

    previous.suites = {kSuite};
    // A referenced package that is already missing from disk does not stop the purge. The other
    // packages the config still needs are kept.
    fs::remove(root / "package/data_1.zip");
    Purge(session, repo, previous, std::nullopt);
    EXPECT_TRUE(fs::exists(root / "package/app_1.zip"));
}
