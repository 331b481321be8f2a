/*
 * Covers the package store helpers: file naming, the metadata JSON, the order of VerifyMetadata's
 * checks, and LoadPackage, which checks a package zip against a metadata file beside it when one
 * exists, otherwise against the ref's size and digest, then opens it with the password derived
 * from the ref. The fixture publishes one encrypted package per suite and copies it into each
 * test's own folder, so tests may change or delete it freely. Load returns the error text of
 * loading the package and reading one entry, "<no error>" on success.
 */
#include "tarvlib/vesk3/PackageStore.h"

#include "tarvlib/vesk3/PackageDigestCache.h"

#include "tests/support/ErrorText.h"
#include "tests/support/TarvlibLogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/repository/RepositoryPublisher.h"
#include "tests/support/tools/ToolRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tarvlib::vesk3;
using tarvlib::logging::LogLevel;
using TestSupport::ErrorText;
using testing::HasSubstr;

namespace
{
    // Only size and sha256 come from the published file; the fixed name, version and nonce give
    // PackageFilename "app_1.0.9f0c", the password the package is published with.
    PackageRef RefOf(const TestSupport::PublishedFile& file)
    {
        PackageRef ref;
        ref.src = "app_1.0.zip";
        ref.name = "app";
        ref.version = "1.0";
        ref.nonce = "9f0c";
        ref.size = file.size;
        ref.sha256 = file.sha256;
        return ref;
    }

    // One package zip, encrypted by 7-Zip with the password the ref gives it.
    class PackageStoreTest : public testing::Test
    {
    protected:
        static void SetUpTestSuite()
        {
            // Static, so publishing runs once for all tests; TearDownTestSuite removes the folder.
            shared_ = std::make_unique<TestSupport::TempDir>("package-store");
            published_ = TestSupport::RepositoryPublisher(shared_->str())
                             .package({"app_1.0.zip", {{"bin/app", "program"}, {"etc/app.conf", "setting=1\n"}},
                                       "7zz", "app_1.0.9f0c"})
                             .publish()
                             .at(0);
        }
        static void TearDownTestSuite() { shared_.reset(); }

        void SetUp() override
        {
            // Each test has its own TempDir, so copy_file never meets an existing target.
            std::filesystem::copy_file(shared_->path() / "package/app_1.0.zip", package);
        }

        std::string Load(const PackageRef& ref)
        {
            return ErrorText([&] {
                auto reader = LoadPackage(ref, package);
                // Reading an entry, not just opening the archive, is what exposes a wrong
                // password.
                auto entry = reader.Entry("bin/app", false);
                EXPECT_EQ(tarvlib::zip::ReadEntry(entry), "program");
            });
        }

        static std::unique_ptr<TestSupport::TempDir> shared_;
        static TestSupport::PublishedFile published_;
        TestSupport::TempDir dir{"package-store"};
        std::filesystem::path package = dir.path() / "app_1.0.zip";
        std::filesystem::path metadata = dir.path() / "app_1.0.metadata";
        // Members are built when the fixture is constructed, after SetUpTestSuite has filled
        // published_.
        PackageRef ref = RefOf(published_);
        TestSupport::TarvlibLogCapture log;
    };
    std::unique_ptr<TestSupport::TempDir> PackageStoreTest::shared_;
    TestSupport::PublishedFile PackageStoreTest::published_;
} // namespace

TEST(PackageStoreNamesTest, FilenameAndMetadataPath)
{
    PackageRef ref;
    ref.name = "Base";
    ref.version = "1.2.3";
    ref.nonce = "9f0c";
    // Name and version joined by '_', then the nonce after a dot.
    EXPECT_EQ(PackageFilename(ref), "Base_1.2.3.9f0c");
    // Only the last extension is replaced, and ".metadata" is appended when there is none.
    EXPECT_EQ(PackageMetadataPath("package/x.y.zip"), "package/x.y.metadata");
    EXPECT_EQ(PackageMetadataPath("package/x"), "package/x.metadata");
    EXPECT_EQ(PackageMetadataPath("package/sub/a_1.0.zip"), "package/sub/a_1.0.metadata");
}

TEST(PackageStoreNamesTest, VerifyMetadataChecksDigestPresenceSizeThenDigest)
{
    const PackageMetadata good{5, "ab"};
    struct Case
    {
        PackageMetadata actual;
        PackageMetadata expected;
        std::string error;
    };
    // The third case differs in size and digest but reports the size, so size is checked first;
    // the last shows an empty expected digest is a mismatch, not a missing checksum; the fourth
    // shows case matters.
    const std::vector<Case> cases{
        {{5, "ab"}, good, "<no error>"},
        {{0, ""}, {0, ""}, "VerifyMetadata: Missing checksum"},
        {{6, "cd"}, good, "VerifyMetadata: Size mismatch: 'f.zip'. Expected: '5'. Actual: '6'."},
        {{5, "AB"}, good, "VerifyMetadata: Checksum mismatch: 'f.zip'. Expected: 'ab'. Actual: 'AB'."},
        {{5, "ab"}, {5, ""}, "VerifyMetadata: Checksum mismatch: 'f.zip'. Expected: ''. Actual: 'ab'."},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ErrorText([&] { VerifyMetadata("f.zip", c.actual, c.expected); }), c.error);
    }
}

TEST(PackageStoreNamesTest, MetadataIsWrittenCompactlyAndReadBackWhole)
{
    TestSupport::TempDir dir{"package-store"};
    const std::filesystem::path file = dir.path() / "a.metadata";
    WritePackageMetadata(file, {5, "ab"});
    // Compact output with size before sha256.
    EXPECT_EQ(TestSupport::ReadBinaryFile(file), R"({"size":5,"sha256":"ab"})");

    // 5,000,000,000 exceeds 32 bits, so the round trip shows the size keeps 64 bits.
    const PackageMetadata large{5000000000ULL, std::string(64, 'f')};
    WritePackageMetadata(file, large);
    EXPECT_EQ(ReadPackageMetadata(file), large);

    struct Case
    {
        std::string text;
        PackageMetadata read;
    };
    // A leading UTF-8 BOM, any key order and extra keys are accepted; a missing, negative,
    // fractional or wrongly typed field reads as 0 or empty, and a non-object document reads as
    // {0, ""} instead of failing.
    const std::vector<Case> cases{
        {"\xEF\xBB\xBF{\"size\":7,\"sha256\":\"cd\"}", {7, "cd"}},
        {R"({"sha256":"cd","other":[1,2],"size":7})", {7, "cd"}},
        {R"({})", {0, ""}},
        {R"({"size":-1,"sha256":5})", {0, ""}},
        {R"({"size":"7","sha256":null})", {0, ""}},
        {R"({"size":1.5})", {0, ""}},
        {R"([1])", {0, ""}},
    };
    for (const auto& c : cases)
    {
        TestSupport::WriteBinaryFile(file, c.text);
        EXPECT_EQ(ReadPackageMetadata(file), c.read) << c.text;
    }
    TestSupport::WriteBinaryFile(file, "");
    // Only unparsable JSON throws; a missing file fails exactly like an empty one.
    EXPECT_EQ(ErrorText([&] { ReadPackageMetadata(file); }), "JSON parse error 'The document is empty.' at offset 0");
    TestSupport::WriteBinaryFile(file, "{\"size\":");
    EXPECT_THAT(ErrorText([&] { ReadPackageMetadata(file); }), testing::StartsWith("JSON parse error '"));
    EXPECT_EQ(ErrorText([&] { ReadPackageMetadata(dir.path() / "missing"); }),
              "JSON parse error 'The document is empty.' at offset 0");
}

TEST_F(PackageStoreTest, PackageMatchingItsRefLoadsWithItsPassword)
{
    EXPECT_EQ(Load(ref), "<no error>");
    // A successful load with no metadata file does not create one.
    EXPECT_FALSE(std::filesystem::exists(metadata));

    PackageRef otherNonce = ref;
    otherNonce.nonce = "0000"; // the archive opens, its entries do not decrypt
    EXPECT_THAT(Load(otherNonce), testing::Not("<no error>"));
}

TEST_F(PackageStoreTest, RefValuesMustMatchExactly)
{
    PackageRef upper = ref;
    std::transform(upper.sha256.begin(), upper.sha256.end(), upper.sha256.begin(), ::toupper);
    // The ref's value is reported as Expected and the file's own measure as Actual.
    EXPECT_EQ(Load(upper), "VerifyMetadata: Checksum mismatch: '" + package.string() + "'. Expected: '" +
                               upper.sha256 + "'. Actual: '" + ref.sha256 + "'.");
    PackageRef bigger = ref;
    bigger.size += 1;
    EXPECT_THAT(Load(bigger), testing::StartsWith("VerifyMetadata: Size mismatch: "));
    std::filesystem::remove(package);
    // A missing package fails while taking its size, before any digest is computed.
    EXPECT_EQ(Load(ref), "LoadPackage " + package.string() + ": file_size: No such file or directory");
}

TEST_F(PackageStoreTest, AgreeingMetadataWinsOverTheRef)
{
    PackageRef rebuilt = ref;
    rebuilt.size = 1;
    rebuilt.sha256 = std::string(64, '0');
    // The metadata matches the file while the ref's size 1 and all-zero digest would not, so
    // success shows the metadata was used, and it is kept.
    WritePackageMetadata(metadata, {ref.size, ref.sha256});
    EXPECT_EQ(Load(rebuilt), "<no error>");
    EXPECT_TRUE(std::filesystem::exists(metadata));
}

TEST_F(PackageStoreTest, BadMetadataIsRemovedAndTheRefDecides)
{
    struct Case
    {
        std::string name;
        std::string text;
        std::string logged; // the E line after "Failed to load package with metadata file: "
    };
    // "{}" reads as size 0, so its message reports Expected '0'.
    const std::vector<Case> cases{
        {"empty", "", "JSON parse error 'The document is empty.' at offset 0"},
        {"empty-object", "{}",
         "VerifyMetadata: Size mismatch: '" + package.string() + "'. Expected: '0'. Actual: '" +
             std::to_string(ref.size) + "'."},
        {"wrong-size", R"({"size":3000000000,"sha256":")" + ref.sha256 + "\"}",
         "VerifyMetadata: Size mismatch: '" + package.string() + "'. Expected: '3000000000'. Actual: '" +
             std::to_string(ref.size) + "'."},
        {"wrong-digest", R"({"size":)" + std::to_string(ref.size) + R"(,"sha256":"00"})",
         "VerifyMetadata: Checksum mismatch: '" + package.string() + "'. Expected: '00'. Actual: '" + ref.sha256 + "'."},
    };
    for (const auto& c : cases)
    {
        // Cleared per case, so each case expects exactly one error line and two info lines.
        log.clear();
        TestSupport::WriteBinaryFile(metadata, c.text);
        EXPECT_EQ(Load(ref), "<no error>") << c.name;
        EXPECT_FALSE(std::filesystem::exists(metadata)) << c.name;
        EXPECT_THAT(log.at(LogLevel::Error), testing::ElementsAre("Failed to load package with metadata file: " + c.logged))
            << c.name;
        EXPECT_THAT(log.at(LogLevel::Info),
                    testing::ElementsAre("Removing bad metadata file: " + metadata.string(),
                                         "Falling back to trying the expected size and checksum from the package ref"))
            << c.name;
    }

    // A bad metadata file with a wrong ref: the ref's error is what the caller sees.
    TestSupport::WriteBinaryFile(metadata, "{}");
    PackageRef wrong = ref;
    wrong.size = 1;
    // The bad metadata is removed, the ref check then fails, and its error is what propagates.
    EXPECT_THAT(Load(wrong), testing::StartsWith("VerifyMetadata: Size mismatch: "));
}

TEST_F(PackageStoreTest, CachedDigestIsRetakenOnceThePackageChanges)
{
    PackageDigestCache digests;
    // The second load may take the digest from the cache.
    EXPECT_EQ(ErrorText([&] { LoadPackage(ref, package, digests); }), "<no error>");
    EXPECT_EQ(ErrorText([&] { LoadPackage(ref, package, digests); }), "<no error>");

    // Other bytes of the same length, with the old modification time put back.
    const auto modified = std::filesystem::last_write_time(package);
    std::string bytes = TestSupport::ReadBinaryFile(package);
    // XOR with 1 changes the last byte but keeps the length; with the old time restored, only a
    // check beyond size and time notices.
    bytes.back() = static_cast<char>(bytes.back() ^ 1);
    TestSupport::WriteBinaryFile(package, bytes);
    std::filesystem::last_write_time(package, modified);

    // The cache measures again, so the new digest fails against the ref.
    EXPECT_THAT(ErrorText([&] { LoadPackage(ref, package, digests); }),
                testing::StartsWith("VerifyMetadata: Checksum mismatch: '" + package.string() + "'."));
}
