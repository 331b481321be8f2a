/*
 * Tests symbol handling. load_symbols walks the configured suites and collects each package's
 * symbolic ids into a map from id to decode path and package file. DefineSymbol adds one entry and
 * decides what happens on a repeat. ResolveSymbol rewrites a path whose first component is a known
 * id.
 */
#include "tarvlib/vesk3/Repo.h"
#include "tarvlib/vesk3/Session.h"
#include "tarvlib/vesk3/Symbols.h"

#include "tests/support/ErrorText.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "tests/support/repository/RepositoryPublisher.h"

#include <gtest/gtest.h>

using namespace tarvlib::vesk3;
using TestSupport::PublishPackageRef;

namespace
{
    // Builds a version-1 ref that defines ids at decodePath; its package file comes out as
    // name_1.zip, for example lib_1.zip in the expectations below.
    PublishPackageRef Defining(const std::string& name, const std::string& decodePath, std::vector<std::string> ids)
    {
        PublishPackageRef ref = PublishPackageRef::of(name, "1");
        ref.size = 1;
        ref.sha256 = "aa";
        ref.decodePath = decodePath;
        ref.symbolicPaths = std::move(ids);
        return ref;
    }
} // namespace

TEST(SymbolsTest, LoadSymbolsMapsEachIdToItsPackagesDecodePathAndRefusesDuplicates)
{
    TestSupport::TempDir dir{"symbols"};
    const Repo repo{dir.path()};
    TestSupport::PublishSuite good;
    good.fileName = "good.dat";
    // lib's ./opt/lib/ is stored normalised as opt/lib, while app's @lib/app stays as written:
    // symbols are not resolved while loading.
    good.packageRefs = {Defining("lib", "./opt/lib/", {"@lib", "@shared"}), Defining("app", "@lib/app", {"@app"})};
    // clash is good plus zz, which defines @lib a second time from another package.
    TestSupport::PublishSuite clash = good;
    clash.fileName = "clash.dat";
    clash.packageRefs.push_back(Defining("zz", "z", {"@lib"}));
    TestSupport::RepositoryPublisher(dir.str()).suite(good).suite(clash).publish();

    Session session{{TestSupport::TestPki::shared().path("trust-rsa")}};
    int progressCalls = 0;
    session.progressCallback = [&](const WalkProgress&) { ++progressCalls; };
    Config config;
    config.suites = {"good.dat"};
    const SymbolMap symbols = load_symbols(session, repo, config);
    EXPECT_EQ(symbols, (SymbolMap{{"@app", {"@lib/app", "app_1.zip"}},
                                  {"@lib", {"opt/lib", "lib_1.zip"}},
                                  {"@shared", {"opt/lib", "lib_1.zip"}}}));
    // load_symbols reports no progress, so the callback is never called during its walk.
    EXPECT_EQ(progressCalls, 0);

    config.suites = {"clash.dat"};
    EXPECT_EQ(TestSupport::ErrorText([&] { load_symbols(session, repo, config); }),
              "Sync error: duplicate symbol @lib: defined in package zz_1.zip, but already defined by lib_1.zip");
    ASSERT_TRUE(session.progressCallback); // put back after the failed walk too
    // Calling it proves the caller's own callback is in place again after the throw.
    session.progressCallback(session.progress);
    EXPECT_EQ(progressCalls, 1);
}

TEST(SymbolsTest, DefiningTheSameSymbolFromTheSamePackageKeepsTheFirstPath)
{
    SymbolMap symbols;
    DefineSymbol(symbols, "@a", {"first", "p.zip"});
    // The same id from the same package is no clash; the later path is dropped without error.
    DefineSymbol(symbols, "@a", {"second", "p.zip"});
    EXPECT_EQ(symbols.at("@a").path, "first");
}

TEST(SymbolsTest, ResolveReplacesOnlyALeadingSymbolComponent)
{
    const SymbolMap symbols{{"@lib", {"opt/lib", "lib.zip"}}, {"@root", {"", "root.zip"}}, {"@chain", {"@lib/x", "c.zip"}}};
    struct Case
    {
        std::string path;
        bool resolved;
        std::string result;
    };
    // Each case gives the input, the expected return value and the path afterwards. Only a first
    // component equal to a whole id is replaced, and only once. An unknown id, or a part of one
    // such as @li, returns false and leaves the path unchanged.
    const std::vector<Case> cases{
        {"", true, ""},
        {"plain/file", true, "plain/file"},
        {"@lib", true, "opt/lib"},
        {"@lib/sub/file.so", true, "opt/lib/sub/file.so"},
        {"@root/file", true, "file"},
        {"@chain/y", true, "@lib/x/y"}, // one step only
        {"/@lib/x", true, "/@lib/x"},   // a rooted path is never resolved
        {"dir/@lib", true, "dir/@lib"},
        {"@unknown/x", false, "@unknown/x"},
        {"@li", false, "@li"},
    };
    for (const auto& c : cases)
    {
        std::filesystem::path path = c.path;
        EXPECT_EQ(ResolveSymbol(symbols, path), c.resolved) << c.path;
        EXPECT_EQ(path.string(), c.result) << c.path;
    }
}
