/*
 * Tests VESK3Repository's synchronisation from a signed repository served directly over HTTP,
 * through an authenticating proxy and through a TLS update cache, followed by distribution and the
 * recording of install outcomes. PublishedRepository publishes a suite of zipped packages once per
 * test suite; prepared() builds a repository whose selection comes from the policy, so no KOV
 * requester is needed. A run follows synchronize, then distribute, then recordInstallOutcome: the
 * package thumbprints saved in the VESK3 config file by the last step decide which products the
 * next run reports as changed. Failure tests check that a refused candidate leaves no source URL,
 * products, telemetry or distribution behind.
 */
#include "RepositoryTestSupport.h"

#include "ZylDownloader/vesk3/VESK3Repository.h"

#include "Common/ObfuscationImpl/Obfuscate.h"
#include "tarvlib/crypto/MultiDigest.h"
#include "tarvlib/vesk3/ConfigDocument.h"
#include "tarvlib/zip/ZipWriter.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TestPki.h"
#include "tests/support/TinyproxyServer.h"
#include "tests/support/repository/RepositoryPublisher.h"
#include "tests/support/tools/ToolRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

namespace
{
    using namespace ZylDownloader;
    using namespace RepositoryTests;
    using zyldownloaderdata::ConnectionSetup;
    using Common::Policy::PolicyProxy;
    using Common::Policy::ProxyCredentials;
    using ::testing::AllOf;
    using ::testing::ElementsAre;
    using ::testing::Eq;
    using ::testing::IsEmpty;
    using ::testing::Not;
    using ::testing::HasSubstr;
    using ::testing::StartsWith;
    namespace fs = std::filesystem;

    // Log category the repository writes to; log assertions filter on it.
    const char* const Logger = "ZylDownloaderVESK3";
    // Name of the published suite file: "vesk3." plus the suite name, then "_" plus its version,
    // then "." plus its nonce, as PublishedRepository sets them.
    const std::string BaseSuite = "vesk3.Wendra-Base-component_1.n1.dat";

    // One package of the published suite, reduced to what the tests vary.
    struct Package
    {
        std::string line;
        std::vector<std::string> features;
        std::string version; // PRODUCT_VERSION of its VERSION.ini
        std::optional<std::string> lineId = std::nullopt; // the package ref's line-id when not the line
    };

    // The products of the published suite: the base component and a plugin (both installable),
    // the bare base line (never a product) and a product of a feature nobody asks for.
    const std::vector<Package>& packages()
    {
        // Order matters: the product-list test expects reverse package order when no primary line
        // is given.
        static const std::vector<Package> list{
            { "Plugin", { "PLUGIN" }, "2.0.1" },
            { "Wendra-Base-component", { "CORE" }, "1.0.7" },
            { "Wendra-Base", { "CORE" }, "1.0.0" },
            { "Extra", { "OTHER" }, "3.0.0" },
        };
        return list;
    }

    std::string sha256(const std::string& content)
    {
        tarvlib::crypto::MultiDigest digest(tarvlib::crypto::Sha256);
        digest.update(content);
        return digest.digest(tarvlib::crypto::Sha256);
    }

    // The inner scope closes the writer before the file is read, so the returned bytes hold the
    // finished archive. Each entry holds a SHA-256 of its content.
    std::string zipOf(const fs::path& scratch, const std::vector<std::pair<std::string, std::string>>& entries)
    {
        {
            tarvlib::zip::ZipWriter writer(scratch);
            for (const auto& [name, content] : entries)
            {
                auto entry = writer.Entry(name, {}, false);
                entry.SetHash(23, sha256(content));
                entry.Write(content);
                entry.Finish();
            }
            writer.Close();
        }
        return TestSupport::ReadBinaryFile(scratch.string());
    }

    // The signed repository (the base suite holding the packages): at the root for direct and
    // proxy connections, and below "v3" for the update cache.
    class PublishedRepository
    {
    public:
        // Publishes under "v3" and then copies the result to "root", so both layouts serve the
        // same signed files.
        explicit PublishedRepository(const std::vector<Package>& suitePackages = packages())
        {
            TestSupport::RepositoryPublisher publisher((dir_.path() / "v3").string());
            TestSupport::PublishSuite suite;
            suite.name = "Wendra-Base-component";
            suite.version = "1";
            suite.nonce = "n1";
            suite.marketingVersion = "2026.1";
            for (const auto& package : suitePackages)
            {
                auto ref = TestSupport::PublishPackageRef::of(package.line, "1");
                // Line id defaults to the line; a test overrides it to publish line ids that are
                // not a single folder name.
                ref.lineId = package.lineId.value_or(package.line);
                ref.decodePath = package.line;
                ref.features = package.features;
                ref.platforms = { "LINUX_INTEL_LIBC6" };
                // Each package is a zip with a VERSION.ini, whose PRODUCT_VERSION distribute later
                // reads, and an install.sh used to see whether extraction happened.
                publisher.raw(
                    "package",
                    ref.src,
                    zipOf(dir_.path() / "scratch.zip",
                          { { "VERSION.ini", "PRODUCT_VERSION = " + package.version + "\n" }, { "install.sh", "#!/bin/sh\n" } }));
                suite.packageRefs.push_back(ref);
            }
            publisher.suite(suite).publish();
            // Removed before the copy, so the scratch archive is not served.
            fs::remove(dir_.path() / "scratch.zip");
            fs::copy(dir_.path() / "v3", dir_.path() / "root", fs::copy_options::recursive);
        }

        std::string root() const { return (dir_.path() / "root").string(); }
        // The whole directory is the update cache's docroot, so the cache serves the repository
        // under /v3.
        std::string cacheDocroot() const { return dir_.str(); }

    private:
        TestSupport::TempDir dir_{ "published-repository" };
    };

    class VESK3RepositorySyncTest : public RepositoryTestBase
    {
    protected:
        // One publication shared by every test; tests that need other content publish their own.
        static void SetUpTestSuite() { published_ = std::make_unique<PublishedRepository>(); }
        static void TearDownTestSuite() { published_.reset(); }

        // Each test installs the test CA as root.crt under the update certificates path and serves
        // the published root as the CDN.
        VESK3RepositorySyncTest()
        {
            fs::create_directories(paths().getUpdateCertificatesPath());
            fs::copy_file(TestSupport::TestPki::shared().caPath(), fs::path(paths().getUpdateCertificatesPath()) / "root.crt");
            cdn_.serveDirectory(published_->root());
        }

        static Common::Policy::UpdateSettings settings()
        {
            Common::Policy::UpdateSettings s;
            s.primarySubscription = { "Wendra-Base-component", "", "RECOMMENDED", "", "" };
            s.tenantId = "tenant-1";
            s.deviceId = "device-1";
            s.suiteNames = { BaseSuite };
            s.releaseGroups = { "GA" };
            s.features = { "CORE", "PLUGIN" };
            return s;
        }

        // A repository with the policy's selection, as the update run prepares it.
        static std::unique_ptr<VESK3Repository> prepared(const Common::Policy::UpdateSettings& s = settings())
        {
            // No requester is given: with suites and release groups set in the policy,
            // shouldRefreshKOV returns false and no KOV request is made. A policy without them
            // would make the EXPECT fail.
            auto repository = std::make_unique<VESK3Repository>(nullptr);
            EXPECT_FALSE(repository->shouldRefreshKOV(false, s));
            repository->setFeatures(s.features);
            return repository;
        }

        // Formats each product as "line [changed] version". The expectations show the version is
        // the package ref's "1" after synchronize and the VERSION.ini's PRODUCT_VERSION after
        // distribute.
        static std::vector<std::string> lines(const VESK3Repository& repository)
        {
            std::vector<std::string> result;
            for (const auto& product : repository.getProducts())
            {
                result.push_back(product.getLine() + (product.productHasChanged() ? " changed" : "") + " " +
                                 product.getProductMetadata().getVersion());
            }
            return result;
        }

        static std::map<std::string, std::string> savedThumbprints()
        {
            return tarvlib::vesk3::LoadConfig(paths().getVesk3ConfigFilePath()).packageThumbprints;
        }

        // The exact content expected in cdn_comms_check.ini for a successful connection; the
        // message-relay fields are always false and empty here.
        static std::string cdnTelemetry(bool usedProxy, bool usedUpdateCache)
        {
            return std::string("usedProxy = ") + (usedProxy ? "true" : "false") + "\nusedUpdateCache = " +
                   (usedUpdateCache ? "true" : "false") + "\nusedMessageRelay = false\nproxyOrMessageRelayURL = \n";
        }

        static std::unique_ptr<PublishedRepository> published_;
        TestSupport::HttpTestServer cdn_;
    };
    std::unique_ptr<PublishedRepository> VESK3RepositorySyncTest::published_;

    TEST_F(VESK3RepositorySyncTest, directSynchronisationListsAndDistributesTheProducts)
    {
        auto repository = prepared();
        TestSupport::LogCapture logs;

        // "noproxy:" as the proxy address means a direct connection, which the log confirms.
        ASSERT_TRUE(repository->synchronize(settings(), ConnectionSetup(cdn_.baseUrl(), false, PolicyProxy("noproxy:", {}))))
            << repository->getError().Description;

        EXPECT_EQ(repository->getSourceURL(), cdn_.baseUrl());
        // The primary line comes first, then Plugin. The bare Wendra-Base line and the Extra
        // product, whose feature is not requested, are not listed; both are "changed" because
        // nothing has been installed yet.
        EXPECT_THAT(lines(*repository), ElementsAre("Wendra-Base-component changed 1", "Plugin changed 1"));
        EXPECT_EQ(
            repository->listOfAllProducts(),
            (std::vector<zyldownloaderdata::SubscriptionInfo>{ { "Wendra-Base-component", "2026.1", {} } }));
        EXPECT_EQ(telemetry("cdn_comms_check.ini"), cdnTelemetry(false, false));
        EXPECT_TRUE(logs.has(Logger, log4cplus::INFO_LOG_LEVEL, "Connecting to update source directly"));
        EXPECT_TRUE(logs.has(Logger, log4cplus::INFO_LOG_LEVEL, "Suite: '" + BaseSuite + "' is available to be downloaded."));
        const auto requests = cdn_.requests();
        ASSERT_FALSE(requests.empty());
        // The user agent carries the tenant and device ids, which is why the failure test refuses
        // a tenant id containing quotes.
        EXPECT_EQ(requests[0].header("User-Agent"), "TarvexUpdate/VESK/3.0 (t=\"tenant-1\" d=\"device-1\" os=\"Linux\")");
        const auto saved = tarvlib::vesk3::LoadConfig(paths().getVesk3ConfigFilePath());
        EXPECT_EQ(saved.suites, std::set<std::string>{ BaseSuite });
        EXPECT_THAT(saved.packageThumbprints, IsEmpty()) << "every package is new and none is extracted yet";

        // Distribution extracts the packages but records no thumbprint; only recordInstallOutcome
        // does.
        repository->distribute();
        ASSERT_FALSE(repository->hasError()) << repository->getError().Description;
        EXPECT_THAT(savedThumbprints(), IsEmpty()) << "nothing is installed yet";
        repository->recordInstallOutcome(repository->getProducts());
        EXPECT_THAT(savedThumbprints(), AllOf(Not(IsEmpty()), Eq(repository->getCurrentConfig().packageThumbprints)));
        EXPECT_THAT(lines(*repository), ElementsAre("Wendra-Base-component changed 1.0.7", "Plugin changed 2.0.1"));
        // Index 1 is Plugin, following the order checked above.
        EXPECT_TRUE(fs::exists(repository->getProductDistributionPath(repository->getProducts()[1]) + "/install.sh"));
        EXPECT_EQ(
            repository->listInstalledProducts(),
            (std::vector<Common::DownloadReport::WarehouseComponent>{ { "Wendra-Base-component", "Wendra-Base-component", "1.0.7", "" },
                                                                      { "Plugin", "Plugin", "2.0.1", "" } }));
    }

    TEST_F(VESK3RepositorySyncTest, unchangedRepositoryNeedsNoExtractionOnTheNextRun)
    {
        {
            auto first = prepared();
            ASSERT_TRUE(first->synchronize(settings(), ConnectionSetup(cdn_.baseUrl(), false, {})));
            first->distribute();
            first->recordInstallOutcome(first->getProducts());
        }
        // Both features are reported as installed, so the second run has no reason to treat any
        // product as changed.
        std::ofstream(paths().getFeaturesJsonPath()) << R"(["CORE","PLUGIN"])";
        const std::string pluginFolder = paths().getLocalDistributionDirectory() + "/Plugin";
        // Removing the installer makes extraction detectable: it only reappears if the package is
        // extracted again.
        fs::remove(pluginFolder + "/install.sh");

        auto second = prepared();
        TestSupport::LogCapture logs;
        ASSERT_TRUE(second->synchronize(settings(), ConnectionSetup(cdn_.baseUrl(), false, {})));
        EXPECT_THAT(lines(*second), ElementsAre("Wendra-Base-component 1", "Plugin 1"));
        // With the thumbprints unchanged, the second run does not report the suite as available
        // for download again.
        EXPECT_FALSE(logs.contains(Logger, log4cplus::INFO_LOG_LEVEL, "is available to be downloaded"));

        second->distribute();
        // Versions are still read from the existing distribution although nothing was extracted.
        EXPECT_THAT(lines(*second), ElementsAre("Wendra-Base-component 1.0.7", "Plugin 2.0.1"));
        EXPECT_FALSE(fs::exists(pluginFolder + "/install.sh")) << "nothing was extracted";

        // A product whose features are not installed yet is installed again.
        std::ofstream(paths().getFeaturesJsonPath()) << R"(["CORE"])";
        auto third = prepared();
        ASSERT_TRUE(third->synchronize(settings(), ConnectionSetup(cdn_.baseUrl(), false, {})));
        EXPECT_THAT(lines(*third), ElementsAre("Wendra-Base-component 1", "Plugin changed 1"));
        third->distribute();
        EXPECT_TRUE(fs::exists(pluginFolder + "/install.sh"));
    }

    // A run that synchronises a new release and then ends before its packages are installed,
    // killed or by a failure, must leave them to the next run, which would otherwise find nothing
    // changed and install nothing. Only an installation recorded as done settles them.
    TEST_F(VESK3RepositorySyncTest, releaseNotInstalledIsInstalledByTheNextRun)
    {
        // Plugin's downloaded package and the installer its extraction produces.
        const fs::path pluginPackage = fs::path(paths().getLocalRepositoryCacheDirectory()) / "package/Plugin_1.zip";
        const std::string pluginInstaller = paths().getLocalDistributionDirectory() + "/Plugin/install.sh";
        // Order matters: the checks use >=, so every end from AfterDistribution on distributes and
        // every end from PluginInstallFailed on records an outcome.
        enum class End
        {
            BeforeDistribution, // killed
            FailedExtraction,
            AfterDistribution, // killed during the install pass
            PluginInstallFailed,
            Installed,
        };
        struct Case
        {
            std::string name;
            End end;
            bool pluginLeftChanged;
        };
        const std::vector<Case> cases{
            { "run killed before distribution", End::BeforeDistribution, true },
            { "extraction fails", End::FailedExtraction, true },
            { "run killed after distribution", End::AfterDistribution, true },
            { "plugin's installation fails", End::PluginInstallFailed, true },
            { "installed", End::Installed, false },
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.name);
            resetInstallation();
            fs::create_directories(paths().getUpdateCertificatesPath());
            fs::copy_file(TestSupport::TestPki::shared().caPath(), fs::path(paths().getUpdateCertificatesPath()) / "root.crt");
            std::ofstream(paths().getFeaturesJsonPath()) << R"(["CORE","PLUGIN"])";
            // A complete run first installs the release and keeps the thumbprints it records.
            std::map<std::string, std::string> released;
            {
                auto installed = prepared();
                ASSERT_TRUE(installed->synchronize(settings(), ConnectionSetup(cdn_.baseUrl(), false, {})));
                installed->distribute();
                ASSERT_FALSE(installed->hasError()) << installed->getError().Description;
                installed->recordInstallOutcome(installed->getProducts());
                released = installed->getCurrentConfig().packageThumbprints;
            }
            ASSERT_EQ(savedThumbprints(), released);
            // As if the installed Plugin came from an earlier release with other content.
            auto previous = tarvlib::vesk3::LoadConfig(paths().getVesk3ConfigFilePath());
            // Plugin's saved thumbprint is made different, so the next run sees Plugin as changed
            // while the base component stays unchanged.
            previous.packageThumbprints["Plugin"] = "earlier-release";
            tarvlib::vesk3::SaveConfig(previous, paths().getVesk3ConfigFilePath());

            {
                auto interrupted = prepared();
                ASSERT_TRUE(interrupted->synchronize(settings(), ConnectionSetup(cdn_.baseUrl(), false, {})));
                EXPECT_THAT(lines(*interrupted), ElementsAre("Wendra-Base-component 1", "Plugin changed 1"));
                if (c.end == End::FailedExtraction)
                {
                    // Truncating the cached package makes extraction fail. FailedExtraction comes
                    // before AfterDistribution, so it is not distributed a second time.
                    std::ofstream(pluginPackage, std::ios::trunc) << "not the package";
                    interrupted->distribute();
                    EXPECT_THAT(interrupted->getError().Description, StartsWith("Failed to extract packages to "));
                }
                if (c.end >= End::AfterDistribution)
                {
                    interrupted->distribute();
                    ASSERT_FALSE(interrupted->hasError()) << interrupted->getError().Description;
                }
                if (c.end >= End::PluginInstallFailed)
                {
                    auto products = interrupted->getProducts();
                    for (auto& product : products)
                    {
                        if (c.end == End::PluginInstallFailed && product.getLine() == "Plugin")
                        {
                            // The error is set on the copy passed to recordInstallOutcome:
                            // Plugin's thumbprint is not saved, but the base component's still is.
                            product.setError({ "Product Plugin failed to install", "", Common::DownloadReport::INSTALLFAILED });
                        }
                    }
                    interrupted->recordInstallOutcome(products);
                }
            }
            // Only a fully recorded install replaces Plugin's earlier thumbprint; every other end
            // leaves it in place.
            auto expected = released;
            if (c.pluginLeftChanged)
            {
                expected["Plugin"] = "earlier-release";
            }
            EXPECT_EQ(savedThumbprints(), expected);
            // Removing the installer shows whether the rerun extracts Plugin again, which it must
            // do exactly when Plugin was left changed.
            fs::remove(pluginInstaller);

            auto rerun = prepared();
            ASSERT_TRUE(rerun->synchronize(settings(), ConnectionSetup(cdn_.baseUrl(), false, {})))
                << rerun->getError().Description;
            EXPECT_THAT(
                lines(*rerun),
                ElementsAre("Wendra-Base-component 1", c.pluginLeftChanged ? "Plugin changed 1" : "Plugin 1"));
            rerun->distribute();
            ASSERT_FALSE(rerun->hasError()) << rerun->getError().Description;
            EXPECT_EQ(fs::exists(pluginInstaller), c.pluginLeftChanged);
            rerun->recordInstallOutcome(rerun->getProducts());
            // Whatever the earlier end, the rerun ends with the released thumbprints saved.
            EXPECT_EQ(savedThumbprints(), released);
        }
    }

    // A product line names the product's folders, logs and scripts: one that is no single path
    // component refuses the update, as a package that cannot be downloaded does.
    TEST_F(VESK3RepositorySyncTest, productLineThatIsNoFolderNameRefusesTheUpdate)
    {
        // Each value is published as the line id of the AV package: a path with a separator, an
        // escaping path, "..", "." and an empty id.
        for (const std::string line : { "Wendra-Plugin-AV/x", "../../../../escaped", "..", ".", "" })
        {
            SCOPED_TRACE("line id '" + line + "'");
            resetInstallation();
            fs::create_directories(paths().getUpdateCertificatesPath());
            fs::copy_file(TestSupport::TestPki::shared().caPath(), fs::path(paths().getUpdateCertificatesPath()) / "root.crt");
            // The base component is published with a safe line id, so only AV's line id can cause
            // the refusal.
            const PublishedRepository hostile({ { "Wendra-Base-component", { "CORE" }, "1.0.7" }, { "AV", { "PLUGIN" }, "2.0.0", line } });
            cdn_.serveDirectory(hostile.root());
            auto repository = prepared();

            repository->synchronize(settings(), ConnectionSetup(cdn_.baseUrl(), false, {}));

            EXPECT_TRUE(repository->hasError());
            EXPECT_EQ(repository->getError().status, Common::DownloadReport::DOWNLOADFAILED);
            // The refusal names the offending line id verbatim.
            EXPECT_EQ(repository->getError().Description, "Failed to sync Format error: unsafe line id '" + line + "'");
            // The base product listed before the bad package stays in the list.
            EXPECT_THAT(lines(*repository), ElementsAre("Wendra-Base-component changed 1"));
        }
    }

    TEST_F(VESK3RepositorySyncTest, requestedFeaturesAndPrimaryLineDecideTheProductList)
    {
        struct Case
        {
            std::vector<std::string> features;
            std::string primary;
            std::vector<std::string> expected;
        };
        // No requested features means no products, not even the primary line. With only OTHER
        // requested, Extra alone is listed. With Plugin as primary, Plugin moves to the front and
        // the others keep package order.
        const std::vector<Case> cases{
            { {}, "Wendra-Base-component", {} },
            { { "OTHER" }, "Wendra-Base-component", { "Extra changed 1" } },
            // Without a primary line every product goes to the front: reverse package order.
            { { "CORE", "PLUGIN", "OTHER" }, "", { "Extra changed 1", "Plugin changed 1", "Wendra-Base-component changed 1" } },
            { { "CORE", "PLUGIN", "OTHER" }, "Plugin", { "Plugin changed 1", "Wendra-Base-component changed 1", "Extra changed 1" } },
        };
        for (const auto& c : cases)
        {
            resetInstallation();
            fs::create_directories(paths().getUpdateCertificatesPath());
            fs::copy_file(TestSupport::TestPki::shared().caPath(), fs::path(paths().getUpdateCertificatesPath()) / "root.crt");
            auto s = settings();
            s.features = c.features;
            // Only the primary's rigid name changes; the other subscription fields keep the
            // defaults from settings().
            s.primarySubscription.rigidName = c.primary;
            auto repository = prepared(s);
            ASSERT_TRUE(repository->synchronize(s, ConnectionSetup(cdn_.baseUrl(), false, {})));
            EXPECT_EQ(lines(*repository), c.expected) << c.primary;
        }
    }

    TEST_F(VESK3RepositorySyncTest, obfuscatedProxyPasswordReachesTheProxyInClear)
    {
        // The proxy accepts only these credentials, so a wrong clear password is refused.
        TestSupport::TinyproxyServer proxy({ "syncuser", "sync-secret" });
        auto repository = prepared();
        TestSupport::LogCapture logs;
        // The stored password is kept in its encoded form; the proxy must still receive the clear
        // value for the sync to succeed.
        const PolicyProxy stored(
            proxy.url(),
            ProxyCredentials("syncuser", Common::ObfuscationImpl::QOBObfuscate("sync-secret"), ProxyCredentials::ObfuscatedType));

        ASSERT_TRUE(repository->synchronize(settings(), ConnectionSetup(cdn_.baseUrl(), false, stored)))
            << repository->getError().Description << "\n" << proxy.log();

        // The request line carries the absolute CDN URL, which proves the suite was fetched
        // through the proxy.
        EXPECT_THAT(proxy.requestLines(), ::testing::Contains(HasSubstr("GET " + cdn_.baseUrl() + "/suite/" + BaseSuite)));
        EXPECT_EQ(telemetry("cdn_comms_check.ini"), cdnTelemetry(true, false));
        EXPECT_TRUE(logs.has(Logger, log4cplus::INFO_LOG_LEVEL, "Trying to update via proxy " + proxy.url() + " to " + cdn_.baseUrl()));
        // The clear password never appears in the log.
        EXPECT_FALSE(logs.containsText("sync-secret"));

        // From an empty cache again, so that the files must come through the proxy.
        resetInstallation();
        fs::create_directories(paths().getUpdateCertificatesPath());
        fs::copy_file(TestSupport::TestPki::shared().caPath(), fs::path(paths().getUpdateCertificatesPath()) / "root.crt");
        auto refused = prepared();
        // A wrong password is refused by the proxy, and the synchronisation fails as a download
        // failure.
        EXPECT_FALSE(refused->synchronize(
            settings(), ConnectionSetup(cdn_.baseUrl(), false, PolicyProxy(proxy.url(), ProxyCredentials("syncuser", "wrong")))));
        EXPECT_EQ(refused->getError().status, Common::DownloadReport::DOWNLOADFAILED);
        EXPECT_THAT(refused->getError().Description, StartsWith("Failed to sync "));
    }

    TEST_F(VESK3RepositorySyncTest, updateCacheIsReachedOverTlsWithItsOwnCertificate)
    {
        // The cache serves TLS with the test PKI's server chain and key, and serves the whole
        // published directory, so the repository is at /v3.
        TestSupport::NginxServer cache({ TestSupport::TestPki::shared().serverChainPath(), TestSupport::TestPki::shared().serverKeyPath(),
                                         published_->cacheDocroot() });
        const std::string hostAndPort = "127.0.0.1:" + std::to_string(cache.port());
        struct Case
        {
            std::string candidate;
            std::string settingsCertificate;
            std::string sourceUrl;
        };
        // A candidate given without a scheme is reached over https, and in both forms the source
        // URL gains the "/v3" path.
        const std::vector<Case> cases{
            { hostAndPort, TestSupport::TestPki::shared().caPath(), "https://" + hostAndPort + "/v3" },
            // Without a certificate in the settings, the installation's default one is used.
            { "https://" + hostAndPort, "", "https://" + hostAndPort + "/v3" },
        };
        for (const auto& c : cases)
        {
            resetInstallation();
            fs::create_directories(paths().getUpdateCertificatesPath());
            fs::copy_file(TestSupport::TestPki::shared().caPath(), fs::path(paths().getUpdateCertificatesPath()) / "root.crt");
            // The installation's default update cache certificate, used when the settings name
            // none.
            fs::create_directories(fs::path(paths().getUpdateCacheCertificateFilePath()).parent_path());
            fs::copy_file(TestSupport::TestPki::shared().caPath(), paths().getUpdateCacheCertificateFilePath());
            auto s = settings();
            s.updateCacheCertPath = c.settingsCertificate;
            auto repository = prepared(s);
            TestSupport::LogCapture logs;

            // The proxy address cannot be reached; the sync succeeds only because the update cache
            // connection does not use it, as the telemetry's usedProxy = false shows.
            ASSERT_TRUE(repository->synchronize(s, ConnectionSetup(c.candidate, true, PolicyProxy("proxy.invalid:1", {}))))
                << repository->getError().Description << "\n" << cache.errorLog();

            EXPECT_EQ(repository->getSourceURL(), c.sourceUrl);
            EXPECT_EQ(telemetry("cdn_comms_check.ini"), cdnTelemetry(false, true));
            EXPECT_TRUE(logs.has(Logger, log4cplus::INFO_LOG_LEVEL, "Trying update via update cache: " + c.sourceUrl));
            EXPECT_THAT(lines(*repository), ElementsAre("Wendra-Base-component changed 1", "Plugin changed 1"));
        }
    }

    TEST_F(VESK3RepositorySyncTest, failedCandidateLeavesNothingBehind)
    {
        TestSupport::NginxServer untrusted({ TestSupport::TestPki::shared().serverChainPath(), TestSupport::TestPki::shared().serverKeyPath(),
                                             published_->root() });
        struct Case
        {
            std::string name;
            std::string tenant;
            ConnectionSetup candidate;
            std::string description;
        };
        // The untrusted server's chain leads only to the test CA. A tenant id with quotes would
        // inject a field into the user agent. The corrupt stored password cannot be decoded.
        const std::vector<Case> cases{
            // The CDN's certificate chains only to the test CA, which the system does not trust.
            { "untrusted server", "tenant-1", ConnectionSetup(untrusted.baseUrl(), false, {}), "Failed to sync " },
            { "identifier that would change the user agent", "tenant\" x=\"1", ConnectionSetup(cdn_.baseUrl(), false, {}),
              "Failed to sync Tenant id holds characters other than letters, digits, '.', '_' and '-'" },
            { "corrupt stored proxy password", "tenant-1",
              ConnectionSetup(cdn_.baseUrl(), false, PolicyProxy("127.0.0.1:1", ProxyCredentials("u", "QOB1:broken", "QOB"))),
              "Failed to sync " },
        };
        for (const auto& c : cases)
        {
            auto s = settings();
            s.tenantId = c.tenant;
            auto repository = prepared(s);
            // The repository is told it will install, so the distribute call below checks that a
            // failed sync creates no distribution directory.
            repository->setWillInstall(true);
            EXPECT_FALSE(repository->synchronize(s, c.candidate)) << c.name;
            EXPECT_EQ(repository->getError().status, Common::DownloadReport::DOWNLOADFAILED) << c.name;
            EXPECT_THAT(repository->getError().Description, StartsWith(c.description)) << c.name;
            EXPECT_EQ(repository->getSourceURL(), "") << c.name;
            EXPECT_TRUE(repository->getProducts().empty()) << c.name;
            // A failed candidate leaves no cdn_comms_check telemetry behind.
            EXPECT_EQ(telemetry("cdn_comms_check.ini"), "<none>") << c.name;
            repository->distribute();
            EXPECT_FALSE(fs::exists(paths().getLocalDistributionDirectory())) << c.name;
        }
    }

    TEST_F(VESK3RepositorySyncTest, purgeRemovesWhatNoSelectionNeeds)
    {
        auto repository = prepared();
        ASSERT_TRUE(repository->synchronize(settings(), ConnectionSetup(cdn_.baseUrl(), false, {})));
        const fs::path packages = fs::path(paths().getLocalRepositoryCacheDirectory()) / "package";
        // A package file that no product of the synchronised suite refers to.
        std::ofstream(packages / "Stale_0.zip") << "stale";

        // purge must remove the unreferenced file and keep the packages the current selection
        // needs.
        repository->purge();

        EXPECT_FALSE(fs::exists(packages / "Stale_0.zip"));
        EXPECT_TRUE(fs::exists(packages / "Plugin_1.zip"));
    }
} // namespace
