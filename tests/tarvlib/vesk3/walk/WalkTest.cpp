/*
 * Tests the repository walk. WalkRepository reads the configured suites, then the supplements
 * their package refs bring in, and only then reports every selected package ref to the visitors.
 * GetSuites and GetPackages list the same results filtered by a mask. The Session keeps progress
 * counters and the documents it has read, so a later walk on the same session can do without the
 * files. A fixture publishes one signed repository once and gives each test its own copy. Hostile
 * repositories check that cycles, runaway fan-out and names leaving the repository end the walk
 * with an error.
 */
#include "tarvlib/vesk3/Repo.h"
#include "tarvlib/vesk3/Session.h"
#include "tarvlib/vesk3/Walk.h"

#include "tests/support/ErrorText.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "tests/support/repository/RepositoryPublisher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tarvlib::vesk3;
using TestSupport::PublishPackageRef;
using TestSupport::PublishSupplement;
using TestSupport::PublishSuite;
using testing::ElementsAre;
using testing::HasSubstr;

namespace
{
    // The publisher names suite Base at version 1 with nonce n1 like this; package files follow
    // name_version.zip, as in x_1.zip.
    const std::string kBase = "vesk3.Base_1.n1.dat";

    std::vector<std::filesystem::path> TrustDirs()
    {
        return {TestSupport::TestPki::shared().path("trust-rsa")};
    }

    // A version-1 ref with a 64-character filler digest. size feeds the walk's byte count: for the
    // shared repository, 300 + 300 + 20 + 1 = 621.
    PublishPackageRef Ref(const std::string& name, std::uint64_t size, const std::string& decodePath)
    {
        PublishPackageRef ref = PublishPackageRef::of(name, "1");
        ref.size = size;
        ref.sha256 = std::string(64, 'a');
        ref.decodePath = decodePath;
        return ref;
    }

    // Fixed version 1 and nonce n1 give the file name vesk3.<name>_1.n1.dat.
    PublishSuite SuiteRecipe(const std::string& name, std::vector<PublishPackageRef> refs)
    {
        PublishSuite suite;
        suite.name = name;
        suite.version = "1";
        suite.nonce = "n1";
        suite.packageRefs = std::move(refs);
        return suite;
    }

    // Supplements carry no version or nonce, so Sup is published as vesk3.Sup.dat.
    PublishSupplement SupplementRecipe(const std::string& name, std::vector<PublishPackageRef> refs)
    {
        PublishSupplement supplement;
        supplement.name = name;
        supplement.packageRefs = std::move(refs);
        return supplement;
    }

    Config ConfigOf(std::set<std::string> suites)
    {
        Config config;
        config.suites = std::move(suites);
        return config;
    }

    // The repository most tests walk: suite Base selects x (decode x) and y (decode prod, symbol
    // @prod), and y brings in supplement Sup twice, once with the decode path lib and once
    // without. Sup's one ref s (decode ./b/, tagged t) is not for decoding.
    class WalkTest : public testing::Test
    {
    protected:
        // Published once: signing takes a while. Tests that change files work on a copy.
        static void SetUpTestSuite()
        {
            shared_ = std::make_unique<TestSupport::TempDir>("walk");
            PublishPackageRef y = Ref("y", 20, "prod");
            y.symbolicPaths = {"@prod"};
            // Each entry is supplement name, tag and optional decode path. Sup is reached twice
            // from y, once with lib and once with none, so s is visited at two places.
            y.supplementRefs = {{"Sup", "t", "lib"}, {"Sup", "t", std::nullopt}};
            PublishPackageRef s = Ref("s", 300, "./b/");
            s.tags = {{"t", {}}};
            TestSupport::RepositoryPublisher(shared_->str())
                .suite(SuiteRecipe("Base", {Ref("x", 1, "x"), y}))
                .supplement(SupplementRecipe("Sup", {s}))
                .publish();
        }
        static void TearDownTestSuite() { shared_.reset(); }

        void SetUp() override
        {
            // Each test gets a private copy, so tests that delete or add files leave the published
            // original alone.
            std::filesystem::copy(shared_->path(), dir.path(), std::filesystem::copy_options::recursive);
        }

        static std::unique_ptr<TestSupport::TempDir> shared_;
        TestSupport::TempDir dir{"walk"};
        // Declared after dir because members are built in declaration order, and repo needs dir's
        // path.
        Repo repo{dir.path()};
        Session session{TrustDirs()};
        Config config = ConfigOf({kBase});
    };
    std::unique_ptr<TestSupport::TempDir> WalkTest::shared_;
} // namespace

// The set arrives sorted. The smallest name starting with vesk3.Brisemont_ trades places with the
// first element, and everything else keeps its place. For example, in a, b, Brisemont_x,
// Brisemont_y, z, Brisemont_x swaps with a, giving Brisemont_x, b, a, Brisemont_y, z. The bare
// prefix also counts as a match.
TEST(WalkOrderTest, OrderSuitesSwapsOnlyTheFirstBrisemontSuiteToTheFront)
{
    struct Case
    {
        std::set<std::string> suites;
        std::vector<std::string> order;
    };
    const std::vector<Case> cases{
        {{"a", "b", "vesk3.Brisemont_x", "vesk3.Brisemont_y", "z"},
         {"vesk3.Brisemont_x", "b", "a", "vesk3.Brisemont_y", "z"}},
        {{"b", "vesk3.Brisemont_2", "a", "vesk3.Brisemont_1"}, {"vesk3.Brisemont_1", "b", "a", "vesk3.Brisemont_2"}},
        {{"vesk3.Brisemont_", "a"}, {"vesk3.Brisemont_", "a"}},
        {{"c", "a"}, {"a", "c"}},
        {{}, {}},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(OrderSuites(c.suites), c.order);
    }
}

TEST(WalkOrderTest, DecodePathJoinDropsDotAndEmptyComponents)
{
    // Each case is base, path and joined result. Empty and . components vanish and doubled slashes
    // collapse. A rooted path replaces the base, while .. and @ components are kept as plain text.
    const std::vector<std::array<std::string, 3>> cases{
        {"", ".", ""}, {"a", "./b/", "a/b"}, {"a", "/c", "/c"}, {"prod", "lib", "prod/lib"},
        {"", "", ""}, {"a//b/.", "./c//", "a/b/c"}, {"a", "../b", "a/../b"}, {"@s", "x", "@s/x"},
    };
    for (const auto& [base, path, joined] : cases)
    {
        EXPECT_EQ(JoinDecodePath(base, path), joined) << base << " + " << path;
    }
}

TEST(WalkOrderTest, MaskNeedsBothTheDecodeAndTheOriginPart)
{
    struct Case
    {
        bool decode;
        std::string origin;
        int mask;
        bool matches;
    };
    // Read against the table, the mask has a decode pair and an origin pair: 1 takes refs to
    // decode, 2 refs not to decode, 4 origins under suite/ and 8 origins under supplement/. A ref
    // matches only when one bit of each pair fits it. So 3 and 12 match nothing, 5 takes suite
    // refs to decode, and 10 takes supplement refs not to decode.
    const std::vector<Case> cases{
        {true, "suite/s", 5, true},         {false, "suite/s", 5, false},     {true, "supplement/p", 5, false},
        {false, "supplement/p", 10, true},  {false, "supplement/p", 14, true}, {true, "suite/s", 14, false},
        {true, "suite/s", 3, false},        {true, "suite/s", 12, false},      {true, "suite/s", 0, false},
        {true, "other/s", 15, false},       {false, "", 15, false},            {true, "supplement/p", 15, true},
    };
    for (const auto& c : cases)
    {
        PackageRef ref;
        ref.decode = c.decode;
        ref.origin = c.origin;
        EXPECT_EQ(ref.MatchesMask(c.mask), c.matches) << c.origin << " decode " << c.decode << " mask " << c.mask;
    }
}

TEST(WalkOrderTest, ConfigWithoutSuitesCallsNothing)
{
    TestSupport::TempDir dir{"walk"};
    const Repo repo{dir.path()};
    Session session{TrustDirs()};
    // A stale count set beforehand shows the walk resets progress.
    session.progress.packagesDone = 7;
    int calls = 0;
    session.progressCallback = [&](const WalkProgress&) { ++calls; };
    WalkVisitors visitors;
    visitors.onSuite = [&](const std::string&) { ++calls; };
    visitors.onPackage = [&](const PackageRef&) { ++calls; };

    WalkRepository(session, repo, Config{}, visitors);

    EXPECT_EQ(calls, 0);
    // Every counter is zero again and the phase ends at 2, even though no suite was read.
    EXPECT_EQ(session.progress, (WalkProgress{.phase = 2}));
    EXPECT_TRUE(GetSuites(session, repo, Config{}, 5).empty());
    EXPECT_TRUE(GetPackages(session, repo, Config{}, 5).empty());
}

TEST_F(WalkTest, VisitsIncludedRefsLastFirstWithRewrittenDecodePathsOriginsAndSuites)
{
    std::vector<std::string> events;
    std::vector<PackageRef> visited;
    WalkVisitors visitors;
    visitors.onSuite = [&](const std::string& name) { events.push_back("suite " + name); };
    visitors.onLoadedSuite = [&](const tarvlib::vesk3::Suite& suite) { events.push_back("loaded " + suite.filename); };
    visitors.onSupplement = [&](const std::string& name) { events.push_back("supplement " + name); };
    visitors.onLoadedSupplement = [&](const tarvlib::vesk3::Supplement& supplement) {
        events.push_back("loaded " + supplement.name + " at " + supplement.decodePath);
    };
    visitors.onSymbol = [&](const std::string& id, const SymbolDef& symbol) {
        events.push_back("symbol " + id + " " + symbol.path + " " + symbol.package);
    };
    visitors.onPackage = [&](const PackageRef& ref) { visited.push_back(ref); };

    WalkRepository(session, repo, config, visitors);

    // Sup is loaded first for y's second supplement ref, which has no decode path and so lands at
    // prod. It is then loaded for the first ref, whose lib puts it at prod/lib.
    EXPECT_THAT(events, ElementsAre("suite " + kBase, "loaded " + kBase, "symbol @prod prod y_1.zip",
                                    "supplement vesk3.Sup.dat", "loaded Sup at prod",
                                    "supplement vesk3.Sup.dat", "loaded Sup at prod/lib"));
    struct Expected
    {
        std::string src;
        std::string decodePath;
        std::string origin;
        bool decode;
    };
    // Refs are visited in reverse of loading: the second Sup load, then the first, then Base's
    // refs backwards, y before x. s's ./b/ is joined to each supplement decode path, and
    // supplement refs keep the suite that brought them.
    const std::vector<Expected> expected{
        {"s_1.zip", "prod/lib/b", "supplement/vesk3.Sup.dat", false},
        {"s_1.zip", "prod/b", "supplement/vesk3.Sup.dat", false},
        {"y_1.zip", "prod", "suite/" + kBase, true},
        {"x_1.zip", "x", "suite/" + kBase, true},
    };
    ASSERT_EQ(visited.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(visited[i].src, expected[i].src) << i;
        EXPECT_EQ(visited[i].decodePath, expected[i].decodePath) << i;
        EXPECT_EQ(visited[i].origin, expected[i].origin) << i;
        EXPECT_EQ(visited[i].decode, expected[i].decode) << i;
        EXPECT_EQ(visited[i].suite, kBase) << i;
    }
    // 621 is 300 + 300 + 20 + 1 over the four visited refs.
    EXPECT_EQ(session.progress, (WalkProgress{2, 1, 1, 2, 2, 4, 4, 621, 621}));
    // Sup was loaded at two decode paths but is stored once.
    EXPECT_EQ(session.supplements.size(), 1u);
}

TEST_F(WalkTest, ProgressCallbackSeesEachStepAndTheRunningByteCount)
{
    std::vector<std::pair<int, std::uint64_t>> seen;
    session.progressCallback = [&](const WalkProgress& progress) { seen.emplace_back(progress.phase, progress.bytesDone); };

    WalkRepository(session, repo, config, WalkVisitors{});

    // There is one phase-0 call for Base and two phase-1 calls for the two Sup loads. Then each
    // visited ref gets one phase-2 call, with the byte total running 300, 600, 620, 621.
    EXPECT_THAT(seen, ElementsAre(std::pair(0, 0u), std::pair(1, 0u), std::pair(1, 0u), std::pair(2, 300u),
                                  std::pair(2, 600u), std::pair(2, 620u), std::pair(2, 621u)));
}

TEST_F(WalkTest, ListingEntryPointsFilterByMask)
{
    auto sources = [](const std::vector<PackageRef>& refs) {
        std::vector<std::string> result;
        for (const auto& ref : refs)
        {
            result.push_back(ref.src + "@" + ref.decodePath);
        }
        return result;
    };
    // Mask 5 keeps suite refs to decode and 10 keeps supplement refs not to decode, both in visit
    // order.
    EXPECT_THAT(sources(GetPackages(session, repo, config, 5)), ElementsAre("y_1.zip@prod", "x_1.zip@x"));
    EXPECT_THAT(sources(GetPackages(session, repo, config, 10)), ElementsAre("s_1.zip@prod/lib/b", "s_1.zip@prod/b"));

    // With mask 14 the suite is still listed, but its packageRefs hold only the refs that pass the
    // mask, here the two copies of s.
    const std::vector<tarvlib::vesk3::Suite> suites = GetSuites(session, repo, config, 14);
    ASSERT_EQ(suites.size(), 1u);
    EXPECT_EQ(suites[0].filename, kBase);
    EXPECT_EQ(suites[0].name, "Base");
    EXPECT_THAT(sources(suites[0].packageRefs), ElementsAre("s_1.zip@prod/lib/b", "s_1.zip@prod/b"));
    EXPECT_THAT(sources(GetSuites(session, repo, config, 5).at(0).packageRefs), ElementsAre("y_1.zip@prod", "x_1.zip@x"));
}

TEST_F(WalkTest, StoredDocumentsAreReadOncePerSession)
{
    WalkRepository(session, repo, config, WalkVisitors{});
    // With the repository gone, the same session still answers from the documents the walk read; a
    // fresh session has to open the files and fails.
    std::filesystem::remove_all(repo.root);

    EXPECT_EQ(GetPackages(session, repo, config, 15).size(), 4u);
    Session fresh{TrustDirs()};
    EXPECT_THAT(TestSupport::ErrorText([&] { GetPackages(fresh, repo, config, 15); }),
                HasSubstr("Failed to open " + repo.SuitePath(kBase).string()));
}

TEST_F(WalkTest, VisitorFailureEndsTheWalkWithTheCountsSoFar)
{
    // Adds a second suite to this test's copy; in sorted order Base comes before Other.
    TestSupport::RepositoryPublisher(repo.root.string()).suite(SuiteRecipe("Other", {Ref("o", 5, "o")})).publish();
    config.suites.insert("vesk3.Other_1.n1.dat");
    int packages = 0;
    WalkVisitors visitors;
    visitors.onSuite = [&](const std::string& name) {
        if (name != kBase)
        {
            throw std::runtime_error("stop at " + name);
        }
    };
    visitors.onPackage = [&](const PackageRef&) { ++packages; };

    // Base passes and is counted before Other's visitor throws. No package was visited, because
    // packages are visited only after every suite is read.
    EXPECT_EQ(TestSupport::ErrorText([&] { WalkRepository(session, repo, config, visitors); }),
              "stop at vesk3.Other_1.n1.dat");
    EXPECT_EQ(session.progress.suitesDone, 1u);
    EXPECT_EQ(session.progress.phase, 0);
    EXPECT_EQ(packages, 0);
}

TEST_F(WalkTest, PlatformRulesOfEachDocumentRenameThePlatformBeforeSelection)
{
    PublishPackageRef el8 = Ref("el8pkg", 1, "a");
    el8.platforms = {"el8"};
    PublishPackageRef linux = Ref("linuxpkg", 1, "b");
    linux.platforms = {"linux"};
    PublishSuite suite = SuiteRecipe("Plat", {el8, linux});
    // For this document's selection, the platform linux at version 8 is renamed el8.
    suite.platformDefs = {R"(<platform-def name="el8"><platform eq="linux"/><version ver-eq="8"/></platform-def>)"};
    TestSupport::RepositoryPublisher(repo.root.string()).suite(suite).publish();
    Config platformConfig = ConfigOf({"vesk3.Plat_1.n1.dat"});
    platformConfig.platform = "linux";

    auto names = [&] {
        std::vector<std::string> result;
        for (const auto& ref : GetPackages(session, repo, platformConfig, 15))
        {
            result.push_back(ref.src);
        }
        return result;
    };
    EXPECT_THAT(names(), ElementsAre("linuxpkg_1.zip")); // no details: the rules are not applied
    platformConfig.platformDetails = PlatformDetails{"8", "rhel"};
    // Version 8 fits the rule, so the platform becomes el8 and only el8pkg is selected.
    EXPECT_THAT(names(), ElementsAre("el8pkg_1.zip"));
    platformConfig.platformDetails = PlatformDetails{"9", "rhel"};
    // Version 9 fails the rule, so the platform stays linux.
    EXPECT_THAT(names(), ElementsAre("linuxpkg_1.zip"));
}

TEST(WalkHostileTest, SupplementCyclesAndRunawayRepositoriesEndTheWalk)
{
    TestSupport::TempDir dir{"walk"};
    const Repo repo{dir.path()};
    TestSupport::RepositoryPublisher publisher(repo.root.string());
    // Builds a ref with decode path . that brings in the given supplement refs.
    auto bringing = [](const std::string& name, std::vector<TestSupport::PublishSupplementRef> supplementRefs) {
        PublishPackageRef ref = Ref(name, 1, ".");
        ref.supplementRefs = std::move(supplementRefs);
        return ref;
    };
    // Self: A brings A again (with a decode path that would grow every round).
    publisher.suite(SuiteRecipe("Self", {bringing("self", {{"A", "t", std::nullopt}})}))
        .supplement(SupplementRecipe("A", {bringing("a", {{"A", "t", "lib"}})}));
    // Loop: B -> C -> B.
    publisher.suite(SuiteRecipe("Loop", {bringing("loop", {{"B", "t", std::nullopt}})}))
        .supplement(SupplementRecipe("B", {bringing("b", {{"C", "t", std::nullopt}})}))
        .supplement(SupplementRecipe("C", {bringing("c", {{"B", "t", std::nullopt}})}));
    // Another tag is another selection, so D (tag u) -> D (tag v) is no cycle: D's ref is
    // tagged u only, and tag v then selects nothing.
    PublishPackageRef d = bringing("d", {{"D", "v", std::nullopt}});
    d.tags = {{"u", {}}};
    publisher.suite(SuiteRecipe("Tags", {bringing("tags", {{"D", "u", std::nullopt}})})).supplement(SupplementRecipe("D", {d}));
    // Fan: every level brings the next one twice: 2^14 visits, no cycle.
    std::vector<TestSupport::PublishSupplementRef> twice;
    for (int level = 0; level < 14; ++level)
    {
        const std::string next = "F" + std::to_string(level + 1);
        publisher.supplement(SupplementRecipe("F" + std::to_string(level), {bringing("f" + std::to_string(level),
                                                                               {{next, "t", {}}, {next, "t", {}}})}));
    }
    publisher.supplement(SupplementRecipe("F14", {Ref("leaf", 1, ".")}));
    publisher.suite(SuiteRecipe("Fan", {bringing("fan", {{"F0", "t", std::nullopt}})}));
    publisher.publish();

    struct Case
    {
        std::string suite;
        std::string error;
    };
    // A cycle error names the document that comes back and the chain of documents that led to it.
    // Fan has no cycle, but 2^14 = 16384 visits pass the cap on supplement visits.
    const std::vector<Case> cases{
        {"vesk3.Self_1.n1.dat",
         "Sync error: supplement cycle: vesk3.A.dat tag 't' brings itself back through "
         "vesk3.Self_1.n1.dat -> vesk3.A.dat -> vesk3.A.dat"},
        {"vesk3.Loop_1.n1.dat",
         "Sync error: supplement cycle: vesk3.B.dat tag 't' brings itself back through "
         "vesk3.Loop_1.n1.dat -> vesk3.B.dat -> vesk3.C.dat -> vesk3.B.dat"},
        {"vesk3.Tags_1.n1.dat",
         "Sync error: while searching for packages in supplement D for tag v: no matching packages were found"},
        {"vesk3.Fan_1.n1.dat", "Sync error: walk stopped at supplement vesk3.F"},
    };
    for (const auto& c : cases)
    {
        Session session{TrustDirs()};
        EXPECT_THAT(TestSupport::ErrorText([&] { GetPackages(session, repo, ConfigOf({c.suite}), 15); }),
                    testing::StartsWith(c.error))
            << c.suite;
    }
    // A fresh session shows where the cap sits: the walk stops after 10000 supplement visits, and
    // the counter stops there too.
    Session session{TrustDirs()};
    EXPECT_THAT(TestSupport::ErrorText([&] { GetPackages(session, repo, ConfigOf({"vesk3.Fan_1.n1.dat"}), 15); }),
                testing::EndsWith(" after 10000 supplement visits"));
    EXPECT_EQ(session.progress.supplementsDone, 10000u);
}

TEST(WalkHostileTest, NamesThatWouldLeaveTheRepositoryAreRefused)
{
    TestSupport::TempDir dir{"walk"};
    // The repository sits one level below dir, so a climbing name could reach the signed
    // supplement published into dir itself.
    const Repo repo{dir.path() / "repo"};
    TestSupport::RepositoryPublisher publisher(repo.root.string());
    PublishPackageRef climbing = Ref("climb", 1, ".");
    climbing.supplementRefs = {{"x/../../../outside", "t", std::nullopt}};
    publisher.suite(SuiteRecipe("Climb", {climbing})).publish();
    // A signed supplement outside the repository that the climbing name would reach.
    TestSupport::RepositoryPublisher(dir.str()).supplement(SupplementRecipe("outside", {Ref("o", 1, ".")})).publish();

    struct Case
    {
        std::string suite;
        std::string error;
    };
    // Relative climbing and absolute suite names are refused. So is a supplement name containing
    // .. taken from a suite's ref, although a signed document waits at its target.
    const std::vector<Case> cases{
        {"../supplement/vesk3.outside.dat", "Format error: unsafe suite name '../supplement/vesk3.outside.dat'"},
        {dir / "supplement/vesk3.outside.dat", "Format error: unsafe suite name '" + dir / "supplement/vesk3.outside.dat" + "'"},
        {"vesk3.Climb_1.n1.dat", "Format error: unsafe supplement name 'vesk3.x/../../../outside.dat'"},
    };
    for (const auto& c : cases)
    {
        Session session{TrustDirs()};
        EXPECT_EQ(TestSupport::ErrorText([&] { GetPackages(session, repo, ConfigOf({c.suite}), 15); }), c.error);
    }
}
