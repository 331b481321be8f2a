// The sync driver against a repository made by the test publisher, served by nginx over HTTPS
// or read through "file:" URLs: delta first, whole packages as the fallback, supplements
// committed only after a complete walk, and a sync killed at any moment recoverable.
#include "tarvlib/crypto/Hex.h"
#include "tarvlib/crypto/MultiDigest.h"
#include "tarvlib/vesk3/PackageDelta.h"
#include "tarvlib/vesk3/PackageStore.h"
#include "tarvlib/vesk3/Repo.h"
#include "tarvlib/vesk3/Session.h"
#include "tarvlib/vesk3/Sync.h"
#include "tarvlib/vesk3/Walk.h"
#include "tarvlib/zip/ZipWriter.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TarvlibLogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "tests/support/repository/RepositoryPublisher.h"
#include "tests/support/tools/ToolRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

using namespace tarvlib::vesk3;
using tarvlib::logging::LogLevel;
using TestSupport::PublishPackageRef;
using TestSupport::PublishSuite;
using TestSupport::PublishSupplement;
namespace fs = std::filesystem;

namespace
{
    // Suite files of the old and new Base releases, both with nonce n1.
    const std::string kOldSuite = "vesk3.Base_1.n1.dat";
    const std::string kNewSuite = "vesk3.Base_2.n1.dat";

    // Returns the raw digest; callers HexEncode it where text is needed, while SetHash takes it as
    // is.
    std::string Sha256(const std::string& content)
    {
        tarvlib::crypto::MultiDigest digest(tarvlib::crypto::Sha256);
        digest.update(content);
        return digest.digest(tarvlib::crypto::Sha256);
    }

    // Deterministic text where the seed shifts each row's number; the loop overshoots and resize
    // trims to exactly size.
    std::string Content(std::size_t size, int seed)
    {
        std::string text;
        for (std::size_t i = 0; text.size() < size; ++i)
        {
            text += "row " + std::to_string(i * 13 + seed) + " of the payload;";
        }
        text.resize(size);
        return text;
    }

    // Bytes that do not compress, so that the package stays above the delta threshold.
    std::string RandomBytes(std::size_t size, unsigned seed)
    {
        // A fixed seed gives the same bytes on every run, so the published zips and the delta made
        // from them are reproducible; each byte keeps the low 8 bits of a draw.
        std::mt19937 random(seed);
        std::string bytes(size, '\0');
        for (char& byte : bytes)
        {
            byte = static_cast<char>(random());
        }
        return bytes;
    }

    // A package zip as the repository publishes it: LZMA 9, AES under the package password,
    // the SHA-256 of each entry stored in it, salts fixed per entry.
    std::string PackageZip(const fs::path& scratch, const PackageRef& ref,
                           const std::vector<std::pair<std::string, std::string>>& entries)
    {
        tarvlib::zip::ZipWriter writer(scratch);
        // Salts go 'a', 'b', ... by entry order; the delta XML names 16 'a' for bin/app and 16 'b'
        // for conf, so the entry order must stay.
        char salt = 'a';
        for (const auto& [name, content] : entries)
        {
            tarvlib::zip::ZipWriter::EntryOptions options;
            options.compressionMethod = 14;
            options.level = 9;
            // The password is PackageFilename of the ref, for example "app_1.n1".
            options.password = PackageFilename(ref);
            options.salt = std::string(16, salt++);
            auto entry = writer.Entry(name, options, false);
            entry.SetHash(23, Sha256(content));
            entry.Write(content);
            entry.Finish();
        }
        writer.Close();
        // Read back at once, since every call writes the same scratch path.
        return TestSupport::ReadBinaryFile(scratch.string());
    }

    PackageRef RefOf(const std::string& name, const std::string& version)
    {
        PackageRef ref;
        ref.name = name;
        ref.version = version;
        ref.nonce = "n1";
        return ref;
    }

    // The published repository: suite Base_1 (app 1), suite Base_2 (app 2, a large package
    // that brings supplement Sup, and tool 1, a small one), Sup (data 1), and the delta from
    // app 1 to app 2.
    class SyncTest : public ::testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            shared_ = std::make_unique<TestSupport::TempDir>("sync-source");
            const fs::path root = shared_->path() / "repo";
            TestSupport::RepositoryPublisher publisher(root.string());
            const std::string app1 = RandomBytes(300000, 1);
            std::string app2 = app1;
            // app 2 equals app 1 except 100 bytes at offset 5000, so the binary patch stays far
            // smaller than the 300000-byte package.
            app2.replace(5000, 100, std::string(100, '#'));
            const std::string conf = Content(3000, 7);
            const fs::path scratch = shared_->path() / "scratch.zip";
            // Raw packages are published first so their sizes and digests can be read from disk
            // when the delta XML is built.
            publisher.raw("package", "app_1.zip", PackageZip(scratch, RefOf("app", "1"), {{"bin/app", app1}, {"conf", conf}}));
            publisher.raw("package", "app_2.zip", PackageZip(scratch, RefOf("app", "2"), {{"bin/app", app2}, {"conf", conf}}));
            publisher.raw("package", "tool_1.zip", PackageZip(scratch, RefOf("tool", "1"), {{"tool", Content(2000, 3)}}));
            publisher.raw("package", "data_1.zip", PackageZip(scratch, RefOf("data", "1"), {{"data", Content(500, 4)}}));
            publisher.publish();

            PublishPackageRef appRef2 = PublishPackageRef::of("app", "2");
            appRef2.decodePath = "app";
            // app 2 refers to Sup with tag "t", and data 1 carries tag "t" inside Sup, which is
            // how the third package of the new suite is reached.
            appRef2.supplementRefs = {{"Sup", "t", std::nullopt}};
            PublishPackageRef dataRef = PublishPackageRef::of("data", "1");
            dataRef.tags = {{"t", {}}};
            PublishPackageRef appRef1 = PublishPackageRef::of("app", "1");
            appRef1.decodePath = "app";
            publisher.suite(Suite("1", {appRef1}))
                .suite(Suite("2", {appRef2, PublishPackageRef::of("tool", "1")}))
                .supplement(Supplement({dataRef}));
            const auto published = publisher.publish();

            const auto sizeOf = [&](const std::string& src) { return fs::file_size(root / "package" / src); };
            const auto shaOf = [&](const std::string& src) {
                return tarvlib::crypto::HexEncode(Sha256(TestSupport::ReadBinaryFile((root / "package" / src).string())));
            };
            // Old and new zips are described by their on-disk size and hex SHA-256, the patched
            // entry by the digest of its new content.
            const std::string xml =
                "<package-delta name='app' new-sha256='" + shaOf("app_2.zip") + "' new-size='" +
                std::to_string(sizeOf("app_2.zip")) + "' new-version='2' old-sha256='" + shaOf("app_1.zip") +
                "' old-size='" + std::to_string(sizeOf("app_1.zip")) + "' old-version='1'>"
                "<patch-file new-entry='bin/app' aes-salt='" + tarvlib::crypto::HexEncode(std::string(16, 'a')) +
                "' old-entry='bin/app' entry='bin/app.patch' sha256='" + tarvlib::crypto::HexEncode(Sha256(app2)) + "'/>"
                "<copy-file new-entry='conf' aes-salt='" + tarvlib::crypto::HexEncode(std::string(16, 'b')) +
                "' old-entry='conf'/></package-delta>";
            TestSupport::PublishZipSigned delta;
            // The name joins the old and new package filenames, app_1.n1 and app_2.n1.
            delta.fileName = "app_1.n1_2.n1.dat";
            delta.entries = {{"delta.xml", xml}};
            delta.bsdiff = {{"bin/app.patch", app1, app2}};
            publisher.zipSigned(delta).publish();
        }
        static void TearDownTestSuite() { shared_.reset(); }

        static PublishSuite Suite(const std::string& version, std::vector<PublishPackageRef> refs)
        {
            PublishSuite suite;
            suite.name = "Base";
            suite.version = version;
            suite.nonce = "n1";
            suite.packageRefs = std::move(refs);
            return suite;
        }
        static PublishSupplement Supplement(std::vector<PublishPackageRef> refs)
        {
            PublishSupplement supplement;
            supplement.name = "Sup";
            supplement.packageRefs = std::move(refs);
            return supplement;
        }

        static fs::path Source() { return shared_->path() / "repo"; }
        // A file: URL makes Sync read the repository directly, with no connection.
        static std::string SourceUrl() { return "file://" + Source().string(); }

        static Config ConfigOf(const std::string& suite)
        {
            Config config;
            config.suites = {suite};
            return config;
        }

        // The local repository holds what a sync of Base_1 stored.
        void StoreOldRelease()
        {
            // Leaves local as a previous sync of Base_1 would: its suite file and app 1's zip.
            for (const std::string& file : {"suite/" + kOldSuite, std::string("package/app_1.zip")})
            {
                fs::create_directories((local / file).parent_path());
                fs::copy_file(Source() / file, local / file);
            }
        }

        // Every file under a final name in the local repository equals the published one,
        // except temporary files, which are the only other thing allowed.
        void ExpectOnlyCompleteFiles(const std::set<fs::path>& except = {}) const
        {
            for (const auto& entry : fs::recursive_directory_iterator(local))
            {
                if (!entry.is_regular_file())
                {
                    continue;
                }
                const std::string name = entry.path().filename().string();
                // Temporaries start with '~' and end in ".tmp"; the size check keeps substr in
                // range.
                if (name.front() == '~' && name.size() > 4 && name.substr(name.size() - 4) == ".tmp")
                {
                    continue;
                }
                // Exceptions are given relative to local, such as "package/app_1.zip".
                const fs::path relative = fs::relative(entry.path(), local);
                if (except.count(relative) != 0)
                {
                    continue;
                }
                EXPECT_EQ(TestSupport::ReadBinaryFile(entry.path().string()),
                          TestSupport::ReadBinaryFile((Source() / relative).string()))
                    << relative;
            }
        }

        // No temporary file is left anywhere in the local repository.
        void ExpectNoTemporaryFiles() const
        {
            for (const auto& entry : fs::recursive_directory_iterator(local))
            {
                EXPECT_THAT(entry.path().filename().string(), ::testing::Not(::testing::EndsWith(".tmp")));
            }
        }

        std::vector<PackageRef> LoadAllPackages(const std::string& suite)
        {
            // All four mask bits select packages decoded or not, from suites and supplements, so
            // every stored package is loaded and checked against its ref.
            std::vector<PackageRef> refs = GetPackages(session, repo, ConfigOf(suite), kMaskDecode | kMaskNoDecode | kMaskFromSuite | kMaskFromSupplement);
            for (const auto& ref : refs)
            {
                EXPECT_NO_THROW(LoadPackage(ref, repo.PackagePath(ref))) << ref.src;
            }
            return refs;
        }

        static std::unique_ptr<TestSupport::TempDir> shared_;
        TestSupport::TempDir dir{"sync"};
        // Members initialise in declaration order: dir, then local inside it, then repo over
        // local; reordering would use local before it is set.
        fs::path local = dir.path() / "local";
        Repo repo{local};
        Session session{{TestSupport::TestPki::shared().path("trust-rsa")}};
    };
    std::unique_ptr<TestSupport::TempDir> SyncTest::shared_;
} // namespace

TEST_F(SyncTest, SyncsOverHttpsAndASecondSyncFetchesNoPackage)
{
    const auto& pki = TestSupport::TestPki::shared();
    TestSupport::NginxServer nginx({pki.serverChainPath(), pki.serverKeyPath(), Source().string()});
    session.useCaPath = true;
    session.caPath = pki.caPath();

    // No previous config is given, so every package is fetched whole.
    Sync(session, repo, nginx.baseUrl(), ConfigOf(kNewSuite), std::nullopt);

    EXPECT_EQ(LoadAllPackages(kNewSuite).size(), 3u);
    EXPECT_TRUE(fs::exists(repo.SupplementPath(SupplementFilename("Sup"))));
    ExpectOnlyCompleteFiles();
    const auto* connection = session.connection.get();
    ASSERT_NE(connection, nullptr);

    // Counting the log lines first lets the loop inspect only the second sync's requests.
    const auto requestsBefore = nginx.accessLines().size();
    Sync(session, repo, nginx.baseUrl(), ConfigOf(kNewSuite), std::nullopt);
    EXPECT_EQ(session.connection.get(), connection) << "the same URL keeps its connection";
    for (std::size_t i = requestsBefore; i < nginx.accessLines().size(); ++i)
    {
        EXPECT_THAT(nginx.accessLines()[i], ::testing::Not(::testing::HasSubstr("/package/")));
    }
    // The supplement came back "not modified": the stored copy is used as it is.
    EXPECT_THAT(nginx.accessLines().back(), ::testing::HasSubstr("/supplement/"));
    EXPECT_THAT(nginx.accessLines().back(), ::testing::HasSubstr(" 304 "));
    EXPECT_EQ(session.supplementFailures, 0u);
    ExpectNoTemporaryFiles();
}

TEST_F(SyncTest, BuildsAPackageFromADeltaAgainstThePreviousRelease)
{
    StoreOldRelease();
    const auto delta = fs::file_size(Source() / "delta/app_1.n1_2.n1.dat");
    const auto package = fs::file_size(Source() / "package/app_2.zip");

    Sync(session, repo, SourceUrl(), ConfigOf(kNewSuite), ConfigOf(kOldSuite));

    EXPECT_EQ(TestSupport::ReadBinaryFile((local / "package/app_2.zip").string()),
              TestSupport::ReadBinaryFile((Source() / "package/app_2.zip").string()));
    // Saved bytes are the package size minus the delta size, or 0 when the delta is not smaller.
    EXPECT_EQ(session.deltaSavedBytes, package > delta ? package - delta : 0);
    EXPECT_EQ(session.connection, nullptr) << "a file: source makes no connection";
    // The rebuilt package was measured once, when it was checked against its ref; the session's
    // later checks use that measure instead of reading it again.
    EXPECT_EQ(session.packageDigests.Measure(local / "package/app_2.zip", [] { return PackageMetadata{0, "read back"}; }),
              (PackageMetadata{package, tarvlib::crypto::HexEncode(Sha256(TestSupport::ReadBinaryFile((Source() / "package/app_2.zip").string())))}));
    LoadAllPackages(kNewSuite);
}

TEST_F(SyncTest, FailedDeltaFallsBackToTheWholePackage)
{
    StoreOldRelease();
    // The stored old release does not match what the delta was made from.
    TestSupport::WriteBinaryFile((local / "package/app_1.zip").string(),
                                 TestSupport::ReadBinaryFile((Source() / "package/tool_1.zip").string()));
    TestSupport::TarvlibLogCapture log;

    Sync(session, repo, SourceUrl(), ConfigOf(kNewSuite), ConfigOf(kOldSuite));

    EXPECT_THAT(log.at(LogLevel::Warning), ::testing::Contains(::testing::StartsWith("Delta app failed: ")));
    EXPECT_THAT(log.at(LogLevel::Warning), ::testing::Contains("Syncing full package instead"));
    EXPECT_EQ(session.deltaSavedBytes, 0u);
    // app_1.zip was overwritten on purpose and differs from the published one.
    ExpectOnlyCompleteFiles({"package/app_1.zip"});
}

TEST_F(SyncTest, DeltaIsTriedOnlyFromTheMinimumSizeAndWithAPreviousConfig)
{
    StoreOldRelease();
    // One byte above app 2's size, so no delta is downloaded.
    session.deltaMinimumSize = fs::file_size(Source() / "package/app_2.zip") + 1;
    Sync(session, repo, SourceUrl(), ConfigOf(kNewSuite), ConfigOf(kOldSuite));
    EXPECT_EQ(session.deltasDownloaded, 0u);

    // A separate repo and session start from only the old release, so the first run's stored app 2
    // and counters do not affect the second check.
    TestSupport::TempDir other{"sync"};
    Repo otherRepo{other.path()};
    Session fresh{{TestSupport::TestPki::shared().path("trust-rsa")}};
    fresh.deltaMinimumSize = fs::file_size(Source() / "package/app_2.zip");
    fs::create_directories(other.path() / "package");
    fs::copy_file(Source() / "package/app_1.zip", other.path() / "package/app_1.zip");
    fs::create_directories(other.path() / "suite");
    fs::copy_file(Source() / "suite" / kOldSuite, other.path() / "suite" / kOldSuite);
    Sync(fresh, otherRepo, SourceUrl(), ConfigOf(kNewSuite), ConfigOf(kOldSuite));
    EXPECT_EQ(fresh.deltasDownloaded, 1u) << "a package of exactly the minimum size qualifies";
}

TEST_F(SyncTest, FailedWalkCommitsNoSupplement)
{
    // A first sync stores everything; the server then loses tool's package and republishes
    // Sup; the next sync fails at tool and must leave the stored Sup as it was.
    const TestSupport::TempDir copy{"sync-source-copy"};
    // Working on a copy keeps the shared source intact for the other tests.
    fs::copy(Source(), copy.path(), fs::copy_options::recursive);
    const std::string url = "file://" + copy.path().string();
    Sync(session, repo, url, ConfigOf(kNewSuite), std::nullopt);
    const std::string storedSup = TestSupport::ReadBinaryFile(repo.SupplementPath(SupplementFilename("Sup")).string());

    fs::remove(local / "package/tool_1.zip");
    // Without tool's zip on either side, the next sync has to fetch it and fails.
    fs::remove(copy.path() / "package/tool_1.zip");
    TestSupport::RepositoryPublisher(copy.str()).supplement([] {
        PublishSupplement supplement = Supplement({});
        // A different timestamp makes the republished Sup differ from the stored copy.
        supplement.timestamp = "2025-01-01T00:00:00Z";
        return supplement;
    }()).publish();

    // A new session, so nothing cached by the first sync's session carries over.
    Session next{{TestSupport::TestPki::shared().path("trust-rsa")}};
    EXPECT_ANY_THROW(Sync(next, repo, url, ConfigOf(kNewSuite), std::nullopt));
    EXPECT_EQ(TestSupport::ReadBinaryFile(repo.SupplementPath(SupplementFilename("Sup")).string()), storedSup);
    ExpectNoTemporaryFiles();
}

TEST_F(SyncTest, KilledSyncIsAlwaysRecoverable)
{
    // Time one undisturbed sync in a child, then kill children at spread moments of it.
    const auto syncInChild = [this](const fs::path& root) {
        // The callable syncs into root with its own session and repo and returns 0 when Sync
        // returns.
        return [this, root] {
            Session childSession{{TestSupport::TestPki::shared().path("trust-rsa")}};
            Repo childRepo{root};
            Sync(childSession, childRepo, SourceUrl(), ConfigOf(kNewSuite), ConfigOf(kOldSuite));
            return 0;
        };
    };
    StoreOldRelease();
    const auto start = std::chrono::steady_clock::now();
    TestSupport::TempDir timing{"sync-timing"};
    // The timing run works on a copy, leaving local as the old release.
    fs::copy(local, timing.path(), fs::copy_options::recursive);
    // Run in a child too, so the measured time matches what the killed children do.
    ASSERT_EQ(TestSupport::runInChild(syncInChild(timing.path())).exitCode, 0);
    const auto duration = std::chrono::steady_clock::now() - start;

    for (int step = 0; step < 10; ++step)
    {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        fs::remove_all(local);
        StoreOldRelease();
        // A plain fork so that the parent can kill the child mid-sync.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            try
            {
                // _exit skips the exit handlers and destructors the child inherited from the test
                // process; 1 reports a thrown error, though the status is not examined.
                syncInChild(local)();
            }
            catch (...)
            {
                ::_exit(1);
            }
            ::_exit(0);
        }
        // Step n waits n tenths of the timed run: step 0 kills at once, step 9 at 90 percent.
        std::this_thread::sleep_for(duration * step / 10);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        // Whatever the kill left, files under final names must be complete; temporaries are
        // tolerated.
        ExpectOnlyCompleteFiles();
        Session recovery{{TestSupport::TestPki::shared().path("trust-rsa")}};
        // A fresh session must finish the sync over the leftovers, after which every package
        // loads.
        Sync(recovery, repo, SourceUrl(), ConfigOf(kNewSuite), ConfigOf(kOldSuite));
        LoadAllPackages(kNewSuite);
    }
}
