/*
 * Integration tests for `Repo`'s downloads of suites, supplements, packages and package deltas,
 * and for the free functions `SuiteFilename` and `SyncSupplement`. The files come from a signed
 * repository that `RepositoryPublisher` writes once into an nginx HTTPS docroot for the whole
 * suite. Each `DownloadsTest` gets a fresh temp directory, a `Repo` cached under it, a connected
 * `Session` and a log capture. Tests then check which files landed in the cache, the session's
 * maps and counters, log lines and exact error texts. The cache, counters and log start fresh in
 * every test; only the published repository and the nginx server are shared.
 */
#include "tarvlib/file/ModifiedTime.h"
#include "tarvlib/vesk3/PackageStore.h"
#include "tarvlib/vesk3/Repo.h"
#include "tarvlib/vesk3/RepositoryDownloads.h"
#include "tarvlib/vesk3/SignedFile.h"
#include "tarvlib/vesk3/TempFile.h"

#include "tests/support/ErrorText.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TarvlibLogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/repository/RepositoryPublisher.h"
#include "tests/support/tools/ToolRunner.h"
#include "tests/tarvlib/vesk3/fetch/FetchTestSession.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tarvlib::vesk3;
using tarvlib::logging::LogLevel;
using TestSupport::ErrorText;
using TestSupport::PublishPackageRef;
using TestSupport::PublishSupplement;
using TestSupport::PublishSuite;
using testing::ElementsAre;
using testing::HasSubstr;

namespace
{
    // Follows `SuiteFilename`'s `vesk3.<name>_<version>.<nonce>.dat` form for suite `"Base"`,
    // version `"1"`, nonce `"n1"`.
    const std::string kBase = "vesk3.Base_1.n1.dat";

    // An empty nonce resets the optional, so the published suite carries no nonce at all rather
    // than an empty one.
    PublishSuite SuiteRecipe(const std::string& name, const std::string& version, const std::string& nonce)
    {
        PublishSuite suite;
        suite.name = name;
        suite.version = version;
        suite.nonce = nonce;
        if (nonce.empty())
        {
            suite.nonce.reset();
        }
        return suite;
    }

    PublishSupplement SupplementRecipe(const std::string& name, const std::string& timestamp)
    {
        PublishSupplement supplement;
        supplement.name = name;
        supplement.timestamp = timestamp;
        return supplement;
    }

    // Signatures made under a key the session does not accept. Documents signed only this way fail
    // with `"Could not verify any signatures"`.
    const std::vector<TestSupport::PublishSignature> kUntrusted{{"server-other", {}, "sha384", 8}};

    // Returns paths relative to `root`, sorted so that `ElementsAre` can list them in a fixed
    // order. A root that was never created gives an empty list, which lets tests assert that
    // nothing was stored.
    std::vector<std::string> FilesBelow(const std::filesystem::path& root)
    {
        std::vector<std::string> files;
        if (std::filesystem::exists(root))
        {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            {
                if (entry.is_regular_file())
                {
                    files.push_back(std::filesystem::relative(entry.path(), root).string());
                }
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    // A signed repository served by nginx over HTTPS (HTTP/2), published once for all tests:
    // good files and hostile ones, each under its own name.
    class DownloadsTest : public testing::Test
    {
    protected:
        // Publishes each case under its own file name. `other` holds suite B stored as
        // `vesk3.A_1.x.dat`, `older` holds `Old_1` without a nonce stored as `Old_2.n2`, and
        // `noNonce` is stored under the name and version it really has. `big`'s 270000-byte
        // description makes its download too large, and `untrusted` and `Bad` carry only
        // `kUntrusted` signatures. `renamed` holds supplement `Sup` under another file name.
        static void SetUpTestSuite()
        {
            nginx_ = std::make_unique<TestSupport::NginxServer>(TestSupport::NginxOptions{
                TestSupport::TestPki::shared().serverChainPath(), TestSupport::TestPki::shared().serverKeyPath(), "", true});
            TestSupport::RepositoryPublisher publisher(nginx_->docroot() + "/repo");
            publisher.package({"app_1.0.zip", {{"bin/app", "program"}}, "7zz", "app_1.0.n1"});
            PublishSuite base = SuiteRecipe("Base", "1", "n1");
            base.packageRefs = {PublishPackageRef::of("app", "1.0")};
            PublishSuite other = SuiteRecipe("B", "1", "n1");
            other.fileName = "vesk3.A_1.x.dat";
            PublishSuite older = SuiteRecipe("Old", "1", "");
            older.fileName = "vesk3.Old_2.n2.dat";
            PublishSuite noNonce = SuiteRecipe("NoNonce", "1", "");
            noNonce.fileName = "vesk3.NoNonce_1.n7.dat";
            PublishSuite big = SuiteRecipe("Big", "1", "n1");
            PublishPackageRef padded = PublishPackageRef::of("pad", "1");
            padded.extraXml = "<description>" + std::string(270000, 'p') + "</description>";
            big.packageRefs = {padded};
            PublishSuite untrusted = SuiteRecipe("Untrusted", "1", "n1");
            untrusted.signatures = kUntrusted;
            publisher.suite(base).suite(other).suite(older).suite(noNonce).suite(big).suite(untrusted);
            PublishSupplement untrustedSupplement = SupplementRecipe("Bad", "2024-05-01T10:00:00Z");
            untrustedSupplement.signatures = kUntrusted;
            PublishSupplement renamed = SupplementRecipe("Sup", "2024-05-01T10:00:00Z");
            renamed.fileName = "vesk3.Renamed.dat";
            publisher.supplement(SupplementRecipe("Sup", "2024-05-01T10:00:00Z"))
                .supplement(SupplementRecipe("Older", "2024-05-01T10:00:00Z"))
                .supplement(untrustedSupplement)
                .supplement(renamed);
            // Raw files are placed as given, without signing. The two deltas share a name but hold
            // different text, so a test can tell which directory was read.
            publisher.raw("package", "wrong_1.0.zip", "not the package the ref describes");
            publisher.raw("delta-2", "app_1.0.n0_1.0.n1.dat", "delta two");
            publisher.raw("delta", "app_1.0.n0_1.0.n1.dat", "delta one");
            published_ = publisher.publish();
        }
        static void TearDownTestSuite() { nginx_.reset(); }

        static std::string ServerRoot() { return nginx_->docroot() + "/repo"; }
        // The path must be one that `publish()` reported, because the search result is
        // dereferenced unchecked.
        static const TestSupport::PublishedFile& Published(const std::string& path)
        {
            return *std::find_if(published_.begin(), published_.end(),
                                 [&](const TestSupport::PublishedFile& file) { return file.path == path; });
        }

        // Builds the ref `SyncPackage` needs for the app package. Size and sha256 come from what
        // was actually published, and `origin` names the suite that lists the package.
        PackageRef AppRef() const
        {
            PackageRef ref;
            ref.src = "app_1.0.zip";
            ref.name = "app";
            ref.version = "1.0";
            ref.nonce = "n1";
            ref.size = Published("package/app_1.0.zip").size;
            ref.sha256 = Published("package/app_1.0.zip").sha256;
            ref.origin = "suite/" + kBase;
            return ref;
        }

        static std::unique_ptr<TestSupport::NginxServer> nginx_;
        static std::vector<TestSupport::PublishedFile> published_;
        // Members initialise in declaration order: `repo` uses `dir` and `session` uses `url`, so
        // those must stay declared first.
        TestSupport::TempDir dir{"downloads"};
        Repo repo{dir.path() / "cache"};
        std::string url = nginx_->baseUrl() + "/repo";
        std::unique_ptr<Session> session = Vesk3Test::ConnectedSession(url);
        TestSupport::TarvlibLogCapture log;
    };
    std::unique_ptr<TestSupport::NginxServer> DownloadsTest::nginx_;
    std::vector<TestSupport::PublishedFile> DownloadsTest::published_;
} // namespace

// `SuiteFilename` joins name, version and nonce; any one of them empty makes it throw.
TEST(SuiteFilenameTest, NeedsNameVersionAndNonce)
{
    Suite suite;
    suite.name = "Base";
    suite.version = "1.2.3";
    suite.nonce = "9f0c";
    EXPECT_EQ(SuiteFilename(suite), "vesk3.Base_1.2.3.9f0c.dat");
    // A pointer to member blanks each of the three fields in turn on a fresh copy.
    for (std::string Suite::*field : {&Suite::name, &Suite::version, &Suite::nonce})
    {
        Suite missing = suite;
        missing.*field = "";
        EXPECT_EQ(ErrorText([&] { SuiteFilename(missing); }), "Cannot calculate SuiteFilename: missing name/version/nonce");
    }
}

// `SyncSuite` stores a byte-identical copy under `suite/` and adds the parsed suite to
// `session->suites`, keyed by the requested file name with `filename` set. It counts one download
// of the published size.
TEST_F(DownloadsTest, SuiteIsVerifiedStoredAndEnteredIntoTheSession)
{
    repo.SyncSuite(*session, kBase, url);

    EXPECT_THAT(FilesBelow(repo.root), ElementsAre("suite/" + kBase));
    EXPECT_EQ(TestSupport::ReadBinaryFile(repo.SuitePath(kBase)),
              TestSupport::ReadBinaryFile(ServerRoot() + "/suite/" + kBase));
    EXPECT_EQ(session->suites.at(kBase).filename, kBase);
    EXPECT_EQ(session->suites.at(kBase).packageRefs.at(0).src, "app_1.0.zip");
    EXPECT_EQ(session->suitesDownloaded, 1u);
    EXPECT_EQ(session->suiteBytes, Published("suite/" + kBase).size);
    EXPECT_TRUE(log.contains(LogLevel::Info, "Syncing suite " + kBase));

    // A suite without a nonce is still accepted when its name and version match the requested file
    // name.
    repo.SyncSuite(*session, "vesk3.NoNonce_1.n7.dat", url); // no nonce, but the name and version asked for
    EXPECT_EQ(session->suites.at("vesk3.NoNonce_1.n7.dat").name, "NoNonce");
}

// Each refusal leaves no file in the cache or the temp directory and no session entry. Mismatched
// content names the suite actually found, an oversized body logs `"too big"` and fails with its
// HTTP status 200, and names that climb or are absolute are rejected before any request.
TEST_F(DownloadsTest, HostileSuitesAreRefusedAndNothingIsStored)
{
    struct Case
    {
        std::string name;
        std::string error;
    };
    const std::string absolute = ServerRoot() + "/suite/" + kBase;
    const std::vector<Case> cases{
        {"vesk3.A_1.x.dat", "Error syncing suite vesk3.A_1.x.dat: found valid but unexpected suite vesk3.B_1.n1.dat"},
        {"vesk3.Old_2.n2.dat",
         "Error syncing suite vesk3.Old_2.n2.dat: found valid but unexpected suite vesk3.Old_1 (without nonce)"},
        {"vesk3.Big_1.n1.dat", "Error syncing " + url + "/suite/vesk3.Big_1.n1.dat: 200"},
        {"vesk3.Untrusted_1.n1.dat", "Could not verify any signatures: refusing to load unverified content"},
        {"vesk3.Missing_1.n1.dat", "Error syncing " + url + "/suite/vesk3.Missing_1.n1.dat: 404"},
        {"../suite/" + kBase, "Format error: unsafe suite name '../suite/" + kBase + "'"},
        {absolute, "Format error: unsafe suite name '" + absolute + "'"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ErrorText([&] { repo.SyncSuite(*session, c.name, url); }), c.error) << c.name;
        EXPECT_FALSE(session->suites.contains(c.name)) << c.name;
    }
    EXPECT_THAT(FilesBelow(repo.root), testing::IsEmpty());
    EXPECT_THAT(FilesBelow(dir.path()), testing::IsEmpty());
    EXPECT_TRUE(log.contains(LogLevel::Warning, "Cannot sync " + url + "/suite/vesk3.Big_1.n1.dat: too big"));
}

// Each case starts with a `TempFile` beside the stored copy, and the test commits only when
// `SyncSupplement` returns true. On false, the session still receives a supplement from the cache,
// `supplementFailures` rises by one, a warning names the reason, and the stored bytes stay
// unchanged.
TEST_F(DownloadsTest, SupplementRefreshKeepsTheStoredCopyUnlessTheNewOneIsGood)
{
    // What the cache holds before the refresh, published into the cache itself.
    TestSupport::RepositoryPublisher(repo.root.string())
        .supplement(SupplementRecipe("Older", "2024-05-01T10:00:01Z"))
        .supplement(SupplementRecipe("Bad", "2024-05-01T09:00:00Z"))
        .supplement(SupplementRecipe("Gone", "2024-05-01T09:00:00Z"))
        .publish();
    // Older than the server's copies, so the conditional requests get the server's files.
    for (const std::string name : {"vesk3.Older.dat", "vesk3.Bad.dat", "vesk3.Gone.dat"})
    {
        tarvlib::filesystem::SetModifiedTime(repo.SupplementPath(name),
                                             std::chrono::system_clock::time_point{std::chrono::seconds(1000000000)});
    }
    struct Case
    {
        std::string name;
        bool committed;
        std::string warning; // empty: no fall-back
    };
    const std::vector<Case> cases{
        {"vesk3.Sup.dat", true, ""},
        {"vesk3.Older.dat", false,
         "Already-synced supplement is newer than refreshed supplement: refusing the refresh"},
        {"vesk3.Bad.dat", false,
         "Synced invalid supplement: falling back to cached supplement: Could not verify any signatures: "
         "refusing to load unverified content"},
        {"vesk3.Gone.dat", false,
         "Failed to refresh supplement: falling back to cached supplement: Error syncing " + url +
             "/supplement/vesk3.Gone.dat: 404"},
    };
    std::uint64_t failures = 0;
    for (const auto& c : cases)
    {
        log.clear();
        const std::string before =
            std::filesystem::exists(repo.SupplementPath(c.name)) ? TestSupport::ReadBinaryFile(repo.SupplementPath(c.name)) : "";
        // `SyncSupplement` writes the download into this temporary path; `Commit()` then moves it
        // over the stored copy.
        TempFile temp(repo.SupplementPath(c.name));
        EXPECT_EQ(SyncSupplement(repo, *session, c.name, url, temp.TempPath()), c.committed) << c.name;
        ASSERT_TRUE(session->supplements.contains(c.name)) << c.name;
        if (c.committed)
        {
            temp.Commit();
        }
        else
        {
            ++failures;
            EXPECT_THAT(log.at(LogLevel::Warning), testing::Contains(c.warning)) << c.name;
            EXPECT_EQ(TestSupport::ReadBinaryFile(repo.SupplementPath(c.name)), before) << c.name;
        }
        EXPECT_EQ(session->supplementFailures, failures) << c.name;
    }
    // 1714557601 is 10:00:01Z on the same day as 1714558830 (10:20:30Z), minus 1229 seconds. So
    // the session holds the cached Older, not the server's 10:00:00 copy.
    EXPECT_EQ(session->supplements.at("vesk3.Older.dat").timestamp.time_since_epoch(), std::chrono::seconds(1714557601));
    // Sup, Older and Bad were each received and counted before being judged.
    EXPECT_EQ(session->supplementsDownloaded, 3u); // Gone was never received
    EXPECT_TRUE(log.contains(LogLevel::Info, "Refreshing supplement vesk3.Gone.dat"));
}

// The second request is conditional and gets 304. `SyncSupplement` then returns false, re-verifies
// the stored copy into the session, and counts neither a download nor a failure.
TEST_F(DownloadsTest, UnchangedSupplementIsVerifiedAgainWithoutDownloading)
{
    {
        TempFile first(repo.SupplementPath("vesk3.Sup.dat"));
        ASSERT_TRUE(SyncSupplement(repo, *session, "vesk3.Sup.dat", url, first.TempPath()));
        first.Commit();
    }
    session->supplements.clear();
    {
        // Nothing to commit: the temporary name, a second link to the stored copy, goes with
        // the TempFile.
        TempFile second(repo.SupplementPath("vesk3.Sup.dat"));
        EXPECT_FALSE(SyncSupplement(repo, *session, "vesk3.Sup.dat", url, second.TempPath()));
        EXPECT_TRUE(std::filesystem::equivalent(second.TempPath(), repo.SupplementPath("vesk3.Sup.dat")));
    }
    EXPECT_THAT(FilesBelow(repo.root), ElementsAre("supplement/vesk3.Sup.dat"));
    EXPECT_TRUE(session->supplements.contains("vesk3.Sup.dat"));
    EXPECT_EQ(session->supplementFailures, 0u);
    EXPECT_EQ(session->supplementsDownloaded, 1u);
    EXPECT_EQ(session->supplementBytes, Published("supplement/vesk3.Sup.dat").size);
    EXPECT_THAT(nginx_->accessLines().back(), HasSubstr(" 304 HTTP/2.0 ims="));
}

// With nothing cached there is no fall-back, so each failure throws. `supplementFailures` stays 0
// because only fall-backs are counted.
TEST_F(DownloadsTest, SupplementWithoutAStoredCopyFailsTheSync)
{
    struct Case
    {
        std::string name;
        std::string error;
    };
    const std::vector<Case> cases{
        {"vesk3.Missing.dat", "Error syncing " + url + "/supplement/vesk3.Missing.dat: 404"},
        {"vesk3.Renamed.dat", "Error syncing supplement vesk3.Renamed.dat: found valid but unexpected supplement vesk3.Sup.dat"},
        {"vesk3.Bad.dat", "Could not verify any signatures: refusing to load unverified content"},
        {"vesk3.x/../../escape.dat", "Format error: unsafe supplement name 'vesk3.x/../../escape.dat'"},
    };
    for (const auto& c : cases)
    {
        // The `TempFile` lives inside the lambda, so it is destroyed when the throw unwinds and no
        // temporary file is left behind.
        EXPECT_EQ(ErrorText([&] {
                      TempFile temp(repo.SupplementPath(c.name));
                      SyncSupplement(repo, *session, c.name, url, temp.TempPath());
                  }),
                  c.error)
            << c.name;
    }
    EXPECT_THAT(FilesBelow(dir.path()), testing::IsEmpty());
    EXPECT_EQ(session->supplementFailures, 0u);
}

// A package is stored only if its bytes match the ref's size and sha256. Its digest is recorded
// while it arrives, so `Measure` returns `app`'s metadata without calling the lambda that would
// yield `"read back"`.
TEST_F(DownloadsTest, PackagesAreStoredOnlyWhenTheyMatchTheirRef)
{
    const PackageRef app = AppRef();
    repo.SyncPackage(*session, app, url);
    EXPECT_EQ(session->packagesDownloaded, 1u);
    EXPECT_EQ(session->packageBytes, app.size);
    EXPECT_TRUE(log.contains(LogLevel::Info, "Syncing package app_1.0.zip (" + std::to_string(app.size) + " bytes)"));
    auto reader = LoadPackage(app, repo.PackagePath(app));
    auto entry = reader.Entry("bin/app", false);
    EXPECT_EQ(tarvlib::zip::ReadEntry(entry), "program");
    // Measured as it arrived, checked with that measure, and the measure followed the commit.
    EXPECT_EQ(session->packageDigests.Measure(repo.PackagePath(app), [] { return PackageMetadata{0, "read back"}; }),
              (PackageMetadata{app.size, app.sha256}));

    PackageRef wrong = app;
    wrong.src = "wrong_1.0.zip";
    wrong.size = Published("package/wrong_1.0.zip").size;
    EXPECT_THAT(ErrorText([&] { repo.SyncPackage(*session, wrong, url); }),
                testing::StartsWith("VerifyMetadata: Checksum mismatch: "));
    // The ref claims 10 bytes more than the server's `Content-Length`, so the mismatch is logged
    // and the sync fails before any byte replaces the stored copy.
    PackageRef shorter = app;
    shorter.size += 10;
    shorter.src = "app_1.0.zip";
    const std::string before = TestSupport::ReadBinaryFile(repo.PackagePath(app));
    EXPECT_EQ(ErrorText([&] { repo.SyncPackage(*session, shorter, url); }),
              "Error syncing " + url + "/package/app_1.0.zip: 200");
    EXPECT_TRUE(log.contains(LogLevel::Warning, "Size mismatch: Content-Length " + std::to_string(app.size) +
                                                    " != expected size " + std::to_string(shorter.size)));
    PackageRef climbing = app;
    climbing.src = "../suite/x.zip";
    EXPECT_EQ(ErrorText([&] { repo.SyncPackage(*session, climbing, url); }),
              "Format error: unsafe package name '../suite/x.zip'");
    EXPECT_THAT(FilesBelow(repo.root), ElementsAre("package/app_1.0.zip"));
    EXPECT_EQ(TestSupport::ReadBinaryFile(repo.PackagePath(app)), before);
}

// `deltaVersion` picks the server directory: 1 reads `delta/`, 2 reads `delta-2/`, 3 asks
// `delta-3/` (absent, so 404), and 4 is refused without a request. The file is always stored under
// `delta/`. `deltaBytes` is 9, the length of `"delta two"`.
TEST_F(DownloadsTest, DeltasComeFromTheDirectoryOfTheirVersionAndStayInDelta)
{
    const std::string name = "app_1.0.n0_1.0.n1.dat";
    session->deltaVersion = 2;
    repo.SyncPackageDelta(*session, name, url);
    EXPECT_EQ(TestSupport::ReadBinaryFile(repo.DeltaPath(name)), "delta two");
    EXPECT_EQ(session->deltasDownloaded, 1u);
    EXPECT_EQ(session->deltaBytes, 9u);
    EXPECT_TRUE(log.contains(LogLevel::Info, "Syncing package delta " + name));

    session->deltaVersion = 1;
    repo.SyncPackageDelta(*session, name, url);
    EXPECT_EQ(TestSupport::ReadBinaryFile(repo.DeltaPath(name)), "delta one");
    session->deltaVersion = 3;
    EXPECT_EQ(ErrorText([&] { repo.SyncPackageDelta(*session, name, url); }),
              "Error syncing " + url + "/delta-3/" + name + ": 404");
    session->deltaVersion = 4;
    EXPECT_EQ(ErrorText([&] { repo.SyncPackageDelta(*session, name, url); }), "Internal error: unknown delta version");
    EXPECT_EQ(ErrorText([&] { repo.SyncPackageDelta(*session, "../package/app_1.0.zip", url); }),
              "Format error: unsafe delta name '../package/app_1.0.zip'");
    EXPECT_THAT(FilesBelow(repo.root), ElementsAre("delta/" + name));
}

// A `file:` URL reads the published directory directly. A `Repo` whose `secondary` holds good
// copies takes them from there, so nginx's access log gains no lines.
TEST_F(DownloadsTest, FileUrlsAndTheSecondaryLocationNeedNoServer)
{
    const std::string fileUrl = "file:" + ServerRoot();
    repo.SyncSuite(*session, kBase, fileUrl);
    repo.SyncPackage(*session, AppRef(), fileUrl);
    EXPECT_THAT(FilesBelow(repo.root), ElementsAre("package/app_1.0.zip", "suite/" + kBase));

    // A mirror that holds good copies answers everything; the server is never asked.
    Repo mirrored{dir.path() / "mirrored"};
    mirrored.secondary = repo.root;
    const std::size_t requestsBefore = nginx_->accessLines().size();
    mirrored.SyncSuite(*session, kBase, url);
    mirrored.SyncPackage(*session, AppRef(), url);
    EXPECT_EQ(nginx_->accessLines().size(), requestsBefore);
    EXPECT_THAT(FilesBelow(mirrored.root), ElementsAre("package/app_1.0.zip", "suite/" + kBase));

    // A mirror copy that fails its check is replaced by the server's.
    TestSupport::WriteBinaryFile(repo.SuitePath(kBase), "corrupt");
    Repo third{dir.path() / "third"};
    third.secondary = repo.root;
    third.SyncSuite(*session, kBase, url);
    EXPECT_TRUE(log.contains(LogLevel::Warning, "Error syncing from mirror: "));
    EXPECT_TRUE(log.contains(LogLevel::Info, "Copying newly-synced file to secondary location: " + repo.SuitePath(kBase).string()));
    EXPECT_EQ(TestSupport::ReadBinaryFile(repo.SuitePath(kBase)), TestSupport::ReadBinaryFile(ServerRoot() + "/suite/" + kBase));
    EXPECT_EQ(nginx_->accessLines(requestsBefore + 1).size(), requestsBefore + 1);
}

// In update-cache mode, the package request carries an `X-Verification-Authority` header with the
// ref's `origin`; otherwise the header is absent. The loop runs false first, which makes
// `requests[0]` the plain request.
TEST(UpdateCacheDownloadsTest, PackageRequestsNameTheirDocumentOnlyInUpdateCacheMode)
{
    TestSupport::TempDir served{"update-cache"};
    const auto published = TestSupport::RepositoryPublisher(served.str() + "/v3")
                               .package({"app_1.0.zip", {{"bin/app", "program"}}, "zipfile", std::nullopt})
                               .publish();
    TestSupport::HttpsTestServer server;
    server.serveDirectory(served.str());
    TestSupport::TempDir dir{"update-cache"};
    PackageRef ref;
    ref.src = "app_1.0.zip";
    ref.size = published.at(0).size;
    ref.sha256 = published.at(0).sha256;
    ref.origin = "supplement/vesk3.Sup.dat";
    const std::string url = server.url("/v3");

    for (const bool updateCache : {false, true})
    {
        // Separate cache directories make the second pass download again instead of finding the
        // first pass's file.
        const Repo repo{dir.path() / (updateCache ? "cache" : "cdn")};
        auto session = Vesk3Test::ConnectedSession(url);
        session->updateCache = updateCache;
        repo.SyncPackage(*session, ref, url);
        EXPECT_TRUE(std::filesystem::exists(repo.PackagePath(ref)));
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/v3/package/app_1.0.zip");
    EXPECT_FALSE(requests[0].header("X-Verification-Authority"));
    EXPECT_EQ(requests[1].header("X-Verification-Authority"), "supplement/vesk3.Sup.dat");
}

// A delta published as a signed zip is stored as received. `ReadSignedFile` checks it against the
// session's trust store and returns the zip body, whose patch entry starts with the bsdiff
// `BSDIFF40` header.
TEST_F(DownloadsTest, PublishedDeltaIsASignedZipWithItsPatches)
{
    const std::string name = "app_1.0.n1_1.1.n2.dat";
    TestSupport::PublishZipSigned delta;
    delta.dir = "delta";
    delta.fileName = name;
    delta.entries = {{"delta.xml", "<package-delta name=\"app\"/>"}};
    delta.bsdiff = {{"bin/app.patch", std::string(1000, 'a'), std::string(999, 'a') + "b"}};
    TestSupport::RepositoryPublisher(ServerRoot()).zipSigned(delta).publish();

    repo.SyncPackageDelta(*session, name, url);
    const std::string file = TestSupport::ReadBinaryFile(repo.DeltaPath(name));
    const std::string body = ReadSignedFile(file, session->trustStore);
    auto zip = tarvlib::zip::ZipReader::FromMemory(body);
    auto xml = zip.Entry("delta.xml", false);
    EXPECT_EQ(tarvlib::zip::ReadEntry(xml), "<package-delta name=\"app\"/>");
    auto patch = zip.Entry("bin/app.patch", false);
    EXPECT_EQ(tarvlib::zip::ReadEntry(patch).substr(0, 8), "BSDIFF40");
}
