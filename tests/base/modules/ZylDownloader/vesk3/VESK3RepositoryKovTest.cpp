/*
 * Tests how VESK3Repository decides whether to ask the KOV service for a new suite selection,
 * where its selection then comes from (policy, the previous run's saved config or the service's
 * answer), and how failed requests become its KOV error. Most tests inject a ScriptedKovRequester
 * through the constructor: the repository owns it, and the fixture keeps a raw pointer to script
 * its answer and read back what it was sent. Each case prepares files on disk, resets the
 * installation and the repository, calls shouldRefreshKOV, refreshKov, populateConfigFromFile or
 * checkForMissingPackages, and then checks the log, the current config and the CachedKovData file.
 * The last test drives the real KovRequester against a loopback service to check that an answer
 * dated before the cached one is refused.
 */
#include "KovTestRequesters.h"
#include "RepositoryTestSupport.h"

#include "ZylDownloader/CachedKovData/CachedKovData.h"
#include "ZylDownloader/vesk3/KovRequester.h"
#include "ZylDownloader/vesk3/SignatureVerifierWrapper.h"
#include "ZylDownloader/vesk3/VESK3Repository.h"

#include "Common/PlatformUtilsImpl/PlatformUtils.h"
#include "Common/Threads/NotifyPipe.h"
#include "tests/support/LogCapture.h"
#include "tests/support/kov/KovTestService.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{
    using namespace ZylDownloader;
    using namespace RepositoryTests;
    using Common::DownloadReport::RepositoryStatus;
    using zyldownloaderdata::ConnectionSetup;
    using TimePoint = std::chrono::system_clock::time_point;
    namespace fs = std::filesystem;

    // Log category the repository writes to; every log assertion filters on it, so a message under
    // another category does not count.
    const char* const Logger = "ZylDownloaderVESK3";

    // Answers every request with one scripted response and records what it was asked.
    class ScriptedKovRequester : public VESK3::IKovRequester
    {
    public:
        // Parameters and previousDate are recorded before anything else, so a call that throws is
        // still visible to the test. responseDate is written only for a successful response or one
        // carrying a data code; otherwise the caller's value is left untouched.
        VESK3::KovResponse request(
            const KOVRequestParameters& parameters,
            std::optional<TimePoint> previousDate,
            std::optional<TimePoint>& responseDate) override
        {
            requests.push_back(parameters);
            previousDates.push_back(previousDate);
            if (failure)
            {
                // A scripted failure takes precedence over the scripted response, so the
                // repository sees an exception instead of an answer.
                throw std::runtime_error(*failure);
            }
            if (response.success || !response.data.code.empty())
            {
                responseDate = date;
            }
            return response;
        }

        std::vector<KOVRequestParameters> requests;
        std::vector<std::optional<TimePoint>> previousDates;
        VESK3::KovResponse response;
        // Fixed Date reported with each accepted answer; the successful-refresh test expects it to
        // be saved as the cached issuedAt.
        TimePoint date = TimePoint{ std::chrono::seconds{ 1700000000 } };
        std::optional<std::string> failure;
    };

    // Builds a successful answer with the given suites; release groups default to GA alone, which
    // matches the previous config saved by most cases.
    VESK3::KovResponse answer(std::set<std::string> suites, std::set<std::string> releaseGroups = { "GA" })
    {
        VESK3::KovResponse response;
        response.success = true;
        response.data.suites = std::move(suites);
        response.data.releaseGroups = std::move(releaseGroups);
        return response;
    }

    class VESK3RepositoryKovTest : public RepositoryTestBase
    {
    protected:
        // Creates the repository lazily, so a test can write files, reset repository_ and get a
        // new instance that reads them. kov_ points into the requester now owned by repository_;
        // after repository_.reset() it dangles until repository() runs again, which is why tests
        // go through kov().
        VESK3Repository& repository()
        {
            if (!repository_)
            {
                auto requester = std::make_unique<ScriptedKovRequester>();
                kov_ = requester.get();
                repository_ = std::make_unique<VESK3Repository>(std::move(requester));
            }
            return *repository_;
        }
        ScriptedKovRequester& kov()
        {
            // Makes sure the requester exists, and kov_ is valid, before it is handed out.
            repository();
            return *kov_;
        }

        // suiteNames and releaseGroups stay empty, so the policy offers no selection unless a test
        // fills them in. The refresh test expects pvxVersion's token to become the config's
        // fixedVersionToken, and primarySubscription plus products to be sent as the subscription
        // list.
        static Common::Policy::UpdateSettings settings()
        {
            Common::Policy::UpdateSettings s;
            s.primarySubscription = { "Wendra-Base", "1.0", "RECOMMENDED", "", "p" };
            s.products = { { "Plugin", "", "BETA", "3.1", "q" } };
            s.tenantId = "tenant-1";
            s.deviceId = "device-1";
            s.JWToken = "header.payload.signature";
            s.pvxVersion = { "LTS", "lts-token" };
            return s;
        }

        // Saves CachedKovData with the given refresh and issue times; a nullopt leaves that time
        // unrecorded.
        static void writeCachedRefresh(std::optional<TimePoint> refreshedAt, std::optional<TimePoint> issuedAt = std::nullopt)
        {
            CachedKovData::Save(CachedKovData{ issuedAt, refreshedAt });
        }

        static TimePoint now() { return std::chrono::system_clock::now(); }

        std::unique_ptr<VESK3Repository> repository_;
        ScriptedKovRequester* kov_ = nullptr;
    };

    TEST_F(VESK3RepositoryKovTest, policySelectionIsUsedWithoutAskingTheService)
    {
        // The refresh marker and the corrupt cached data would both otherwise affect the decision;
        // the policy naming both suites and release groups must override them.
        touchRefreshMarker();
        std::ofstream(paths().getCachedKovDataFilePath()) << "corrupt";
        auto s = settings();
        s.suiteNames = { "vesk3.Wendra-Base-2.dat" };
        s.releaseGroups = { "GA", "EAP" };
        TestSupport::LogCapture logs;

        // No refresh even though the marker is present, because the policy supplies the whole
        // selection.
        EXPECT_FALSE(repository().shouldRefreshKOV(false, s));

        // The expected platform details come from the host's own PlatformUtils, so the test holds
        // on any Linux host.
        const auto platform = Common::PlatformUtilsImpl::PlatformUtils(std::make_shared<Common::Threads::NotifyPipe>());
        auto expected = tarvlib::vesk3::Config{};
        expected.suites = s.suiteNames;
        expected.releaseGroups = s.releaseGroups;
        expected.platform = "LINUX_INTEL_LIBC6";
        expected.platformDetails = tarvlib::vesk3::PlatformDetails{ platform.getOsMajorVersion(), platform.getOsName() };
        EXPECT_EQ(repository().getCurrentConfig(), expected);
        // A selection taken from policy does not count as a cached KOV response.
        EXPECT_FALSE(repository().hasCachedKovResponse());
        EXPECT_TRUE(logs.has(Logger, log4cplus::INFO_LOG_LEVEL, "Using release groups and suites from policy"));
        EXPECT_TRUE(logs.has(Logger, log4cplus::DEBUG_LOG_LEVEL, "Platform filter set to: LINUX_INTEL_LIBC6"));
        // An empty search across all categories shows the corrupt CachedKovData file was never
        // parsed.
        EXPECT_TRUE(logs.find("", log4cplus::WARN_LOG_LEVEL, "cached KOV data").empty()) << "the cached data is not read";
    }

    TEST_F(VESK3RepositoryKovTest, refreshDecisionFollowsThePreviousRunAndTheSixHourRule)
    {
        struct Case
        {
            std::string name;
            bool previousConfig;
            bool supplementOnly;
            bool policySuitesOnly;
            bool marker;
            std::optional<std::chrono::seconds> refreshedAgo; // negative: in the future
            bool expected;
            std::string message;
            log4cplus::LogLevel level = log4cplus::INFO_LOG_LEVEL;
        };
        using std::chrono::seconds;
        // Columns: saved previous config, supplement-only run, policy naming suites without
        // release groups, refresh marker, age of the last recorded refresh, expected decision, and
        // the log line that explains it. A policy with suites but no release groups is not a full
        // selection, so it behaves as if nothing were cached. The six-hour limit is 21600 s: 21570
        // s ago uses the cache, 21601 s ago refreshes, and a negative age (one hour ahead) also
        // refreshes.
        const std::vector<Case> cases{
            { "nothing cached", false, false, false, false, std::nullopt, true,
              "No cached KOV response present: requesting new KOV response" },
            { "supplement-only without cache", false, true, false, false, seconds(60), true,
              "Supplement-only update requested but no cached KOV response present, doing product update", log4cplus::ERROR_LOG_LEVEL },
            { "policy names suites but no release groups", false, false, true, false, std::nullopt, true,
              "No cached KOV response present: requesting new KOV response" },
            { "marker wins over supplement-only", true, true, false, true, seconds(60), true,
              "Requesting new KOV response due to configuration change" },
            { "supplement-only with cache", true, true, false, false, std::nullopt, false, "Supplement Update using cached KOV response" },
            { "recent refresh", true, false, false, false, seconds(21600 - 30), false,
              "Last KOV request was less than 6 hours ago: using cached KOV response" },
            { "old refresh", true, false, true, false, seconds(21601), true,
              "Last KOV request was more than 6 hours ago: requesting new KOV response" },
            { "refresh dated in the future", true, false, false, false, seconds(-3600), true,
              "Last KOV request is dated in the future: requesting new KOV response" },
            { "refresh never recorded", true, false, false, false, std::nullopt, true, "No cached KOV data found refreshing KOV" },
        };
        for (const auto& c : cases)
        {
            // Every case starts from an empty installation so files from the previous row cannot
            // influence it.
            resetInstallation();
            if (c.previousConfig)
            {
                // The previous run's saved selection, which becomes the cached KOV response.
                savePreviousConfig({ "vesk3.Wendra-Base-1.dat" }, { "GA" });
            }
            if (c.marker)
            {
                touchRefreshMarker();
            }
            if (c.refreshedAgo)
            {
                // Negative ages put the refresh time in the future.
                writeCachedRefresh(now() - *c.refreshedAgo);
            }
            auto s = settings();
            if (c.policySuitesOnly)
            {
                s.suiteNames = { "vesk3.Policy.dat" };
            }
            // Drops the repository from the previous row so the new one reads only this row's
            // files.
            repository_.reset();
            TestSupport::LogCapture logs;
            EXPECT_EQ(repository().shouldRefreshKOV(c.supplementOnly, s), c.expected) << c.name;
            EXPECT_TRUE(logs.has(Logger, c.level, c.message)) << c.name << "\n" << logs.dump();
            // hasCachedKovResponse follows the saved config alone, whatever the decision; even
            // when the marker forces a refresh, the old selection is still loaded.
            EXPECT_EQ(repository().hasCachedKovResponse(), c.previousConfig) << c.name;
            if (c.previousConfig)
            {
                EXPECT_EQ(repository().getCurrentConfig().suites, std::set<std::string>{ "vesk3.Wendra-Base-1.dat" }) << c.name;
            }
        }
    }

    TEST_F(VESK3RepositoryKovTest, supplementOnlyRunKeepsThePreviousSelectionOverThePolicy)
    {
        struct Case
        {
            std::set<std::string> policySuites;
            std::set<std::string> policyGroups;
            std::string message;
        };
        // The log names what differs between policy and cache: the suites in the first row, the
        // release groups in the second; the third row has no difference and gets the plain
        // message.
        const std::vector<Case> cases{
            { { "vesk3.Other.dat" }, { "GA" }, "Using cached release groups and suites rather than policy suite for supplement only update" },
            { { "vesk3.Wendra-Base-1.dat" }, { "EAP" },
              "Using cached release groups and suites rather than policy release groups for supplement only update" },
            { { "vesk3.Wendra-Base-1.dat" }, { "GA" }, "Using cached release groups and suites" },
        };
        for (const auto& c : cases)
        {
            resetInstallation();
            savePreviousConfig({ "vesk3.Wendra-Base-1.dat" }, { "GA" });
            auto s = settings();
            s.suiteNames = c.policySuites;
            s.releaseGroups = c.policyGroups;
            repository_.reset();
            TestSupport::LogCapture logs;
            // A supplement-only run with a saved selection never refreshes, whatever the policy
            // says.
            EXPECT_FALSE(repository().shouldRefreshKOV(true, s));
            EXPECT_TRUE(logs.has(Logger, log4cplus::INFO_LOG_LEVEL, c.message)) << logs.dump();
            EXPECT_EQ(repository().getCurrentConfig().releaseGroups, std::set<std::string>{ "GA" });
            EXPECT_EQ(repository().getCurrentConfig().suites, std::set<std::string>{ "vesk3.Wendra-Base-1.dat" });
        }

        // Without a previous selection the policy's is used, after an error.
        resetInstallation();
        repository_.reset();
        auto s = settings();
        s.suiteNames = { "vesk3.Wendra-Base-9.dat" };
        s.releaseGroups = { "GA" };
        TestSupport::LogCapture logs;
        EXPECT_FALSE(repository().shouldRefreshKOV(true, s));
        EXPECT_TRUE(logs.has(
            Logger,
            log4cplus::ERROR_LOG_LEVEL,
            "Supplement-only update requested but no cached suites from policy present, doing product update"));
        EXPECT_EQ(repository().getCurrentConfig().suites, s.suiteNames);
    }

    TEST_F(VESK3RepositoryKovTest, previousConfigThatCannotBeUsedIsIgnored)
    {
        TestSupport::LogCapture logs;
        // A missing config file is logged only at INFO, as a normal first run.
        repository().populateConfigFromFile();
        EXPECT_TRUE(logs.has(Logger, log4cplus::INFO_LOG_LEVEL, "Failed to find config file: " + paths().getVesk3ConfigFilePath()));

        // A file that parses but has the wrong root element is logged as an ERROR and is not used.
        std::ofstream(paths().getVesk3ConfigFilePath()) << "<not-config/>";
        repository().populateConfigFromFile();
        EXPECT_TRUE(logs.has(
            Logger,
            log4cplus::ERROR_LOG_LEVEL,
            "Failed to read previous VESK3 config file, error:Malformed config: root element is not <config>"))
            << logs.dump();

        // A saved config whose base suite is no longer cached: the cache is cleared.
        savePreviousConfig({ "vesk3.Wendra-Base-1.dat" }, { "GA" });
        // Removing the cache directory leaves the saved config pointing at a base suite that is no
        // longer on disk.
        fs::remove_all(paths().getLocalRepositoryCacheDirectory());
        repository().populateConfigFromFile();
        // The selection is dropped and the saved config file is deleted, so later runs start
        // without a previous selection.
        EXPECT_TRUE(repository().getCurrentConfig().suites.empty());
        EXPECT_FALSE(fs::exists(paths().getVesk3ConfigFilePath()));
    }

    TEST_F(VESK3RepositoryKovTest, successfulRefreshTakesTheAnswerAndRecordsItsTimes)
    {
        writeCachedRefresh(std::nullopt, TimePoint{ std::chrono::seconds{ 1690000000 } });
        kov().response = answer({ "vesk3.Wendra-Base-1.dat", "vesk3.Plugin-3.dat" }, { "GA", "EAP" });
        auto s = settings();
        // The candidate's URL and proxy must appear unchanged in the request parameters.
        const ConnectionSetup candidate("https://kov.invalid", false, Common::Policy::PolicyProxy("proxy:8080", { "u", "p", "" }));
        // Floored to whole seconds, so the later check also holds if refreshedAt is stored with
        // second precision.
        const auto before = std::chrono::floor<std::chrono::seconds>(now());

        ASSERT_TRUE(repository().refreshKov(candidate, s));

        EXPECT_FALSE(repository().hasKovError());
        EXPECT_EQ(repository().getCurrentConfig().suites, kov().response.data.suites);
        EXPECT_EQ(repository().getCurrentConfig().releaseGroups, kov().response.data.releaseGroups);
        EXPECT_EQ(repository().getCurrentConfig().fixedVersionToken, "lts-token");

        // Besides the candidate's values, the request carries the primary subscription followed by
        // the products, a 60-second timeout and the platform token.
        const auto& sent = kov().requests.at(0);
        EXPECT_EQ(sent.product, "kelvane");
        EXPECT_FALSE(sent.isServer);
        EXPECT_EQ(sent.platformToken, "LINUX_INTEL_LIBC6");
        EXPECT_EQ(sent.subscriptions, (std::vector<Common::Policy::ProductSubscription>{ s.primarySubscription, s.products[0] }));
        EXPECT_EQ(sent.tenantId, "tenant-1");
        EXPECT_EQ(sent.deviceId, "device-1");
        EXPECT_EQ(sent.jwt, s.JWToken);
        EXPECT_EQ(sent.baseUrl, "https://kov.invalid");
        EXPECT_EQ(sent.timeout, 60);
        EXPECT_EQ(sent.proxy, candidate.getProxy());
        EXPECT_EQ(sent.pvxVersion, s.pvxVersion);
        EXPECT_EQ(kov().previousDates.at(0), TimePoint{ std::chrono::seconds{ 1690000000 } });

        // After success the cache holds the answer's Date as issuedAt and the time of this refresh
        // as refreshedAt.
        const auto cached = CachedKovData::Load();
        EXPECT_EQ(cached.issuedAt, kov().date);
        ASSERT_TRUE(cached.refreshedAt);
        EXPECT_GE(*cached.refreshedAt, before);
        EXPECT_LE(*cached.refreshedAt, now());
    }

    TEST_F(VESK3RepositoryKovTest, failedRefreshBecomesTheKovErrorAndChangesNothing)
    {
        struct Case
        {
            std::string name;
            VESK3::KovResponse response;
            std::optional<std::string> thrown;
            RepositoryStatus status;
            std::string description;
        };
        // error set marks a definitive refusal (DOWNLOADFAILED). A description with error unset is
        // treated as a connection problem, and an empty response falls back to "Unknown error".
        VESK3::KovResponse refused;
        refused.error = true;
        refused.errorDescription = "refused";
        VESK3::KovResponse unreachable;
        unreachable.errorDescription = "unreachable";
        const std::vector<Case> cases{
            { "definitive refusal", refused, std::nullopt, Common::DownloadReport::DOWNLOADFAILED, "refused" },
            { "connection problem", unreachable, std::nullopt, Common::DownloadReport::CONNECTIONERROR, "unreachable" },
            { "no description", VESK3::KovResponse{}, std::nullopt, Common::DownloadReport::CONNECTIONERROR, "Unknown error" },
            { "requester throws", VESK3::KovResponse{}, "boom", Common::DownloadReport::CONNECTIONERROR, "boom" },
            // The primary subscription is named, not the product after it.
            { "answer lacks the subscribed suites", answer({ "Wendra-Base-1.dat", "vesk3.Other.dat" }), std::nullopt,
              Common::DownloadReport::PACKAGESOURCEMISSING, "Product doesn't match any suite: Wendra-Base" },
        };
        for (const auto& c : cases)
        {
            resetInstallation();
            savePreviousConfig({ "vesk3.Wendra-Base-1.dat" }, { "GA" });
            repository_.reset();
            kov().response = c.response;
            kov().failure = c.thrown;
            ASSERT_TRUE(repository().shouldRefreshKOV(false, settings())) << c.name;
            TestSupport::LogCapture logs;

            EXPECT_FALSE(repository().refreshKov(ConnectionSetup("https://kov.invalid", false, {}), settings())) << c.name;

            EXPECT_TRUE(repository().hasKovError()) << c.name;
            EXPECT_EQ(repository().getKovError().status, c.status) << c.name;
            EXPECT_EQ(repository().getKovError().Description, c.description) << c.name;
            EXPECT_EQ(repository().getKovError().LibError, "") << c.name;
            // A failed refresh leaves the previous selection in place and records no refresh time,
            // so the next run asks again.
            EXPECT_TRUE(repository().hasCachedKovResponse()) << c.name;
            EXPECT_EQ(repository().getCurrentConfig().suites, std::set<std::string>{ "vesk3.Wendra-Base-1.dat" }) << c.name;
            EXPECT_FALSE(CachedKovData::Load().refreshedAt) << c.name;
            // Every failure kind is logged as a warning carrying the same text as the KOV error's
            // description.
            EXPECT_TRUE(logs.has(Logger, log4cplus::WARN_LOG_LEVEL, "Getting suites failed with: " + c.description)) << c.name;
        }
    }

    TEST_F(VESK3RepositoryKovTest, everySubscriptionNeedsASuiteOfTheRepository)
    {
        struct Case
        {
            std::vector<std::string> rigidNames;
            std::set<std::string> suites;
            std::string missing; // "" when all match
        };
        // A suite satisfies a subscription when its name starts with "vesk3." followed by the
        // rigid name: "vesk3.Plugin_2.dat" satisfies Plugin, but "Plugin.dat" and "x.vesk3.Plugin"
        // do not. An empty name matches any "vesk3." suite. When both subscriptions are missing,
        // the error names only Wendra-Base, the first.
        const std::vector<Case> cases{
            { { "Wendra-Base", "Plugin" }, { "vesk3.Wendra-Base-1.dat", "vesk3.Plugin_2.dat" }, "" },
            { { "" }, { "vesk3.anything" }, "" },
            { { "Plugin" }, { "Plugin.dat", "x.vesk3.Plugin" }, "Plugin" },
            { { "Wendra-Base", "Plugin" }, { "vesk3.Other" }, "Wendra-Base" },
        };
        for (const auto& c : cases)
        {
            // A fresh repository, so no KOV error from the previous row carries over.
            repository_.reset();
            std::vector<Common::Policy::ProductSubscription> subscriptions;
            for (const auto& name : c.rigidNames)
            {
                // Only the rigid name matters to the check; the other fields are left empty.
                subscriptions.push_back({ name, "", "", "", "" });
            }
            repository().checkForMissingPackages(subscriptions, c.suites);
            if (c.missing.empty())
            {
                EXPECT_FALSE(repository().hasKovError()) << c.missing;
            }
            else
            {
                EXPECT_EQ(repository().getKovError().Description, "Product doesn't match any suite: " + c.missing);
                EXPECT_EQ(repository().getKovError().status, Common::DownloadReport::PACKAGESOURCEMISSING);
            }
        }
    }

    // With the real requester and the loopback service: the Date of an accepted answer is kept,
    // and a later answer dated before it is refused.
    TEST_F(VESK3RepositoryKovTest, olderAnswerThanTheCachedOneIsRefused)
    {
        TestSupport::KovTestService service;
        // Whole seconds since the epoch; the second scripted answer is dated 120 seconds earlier
        // than the first.
        const auto date = std::chrono::duration_cast<std::chrono::seconds>(now().time_since_epoch()).count();
        service.respond(
            "tenant-1",
            "device-1",
            TestSupport::KovTestService::signedAnswers(
                { { { "body", R"({"suites":["vesk3.Wendra-Base-1.dat","vesk3.Plugin-3.dat"],"release-groups":["GA"]})" }, { "date", date } },
                  { { "body", R"({"suites":["vesk3.Wendra-Base-0.dat","vesk3.Plugin-0.dat"],"release-groups":["GA"]})" }, { "date", date - 120 } } }));
        // The real requester, with the test CA requester and a verifier trusting the loopback
        // service's trust store, so the answers' signatures and Date headers are really checked.
        auto makeRepository = [] {
            return std::make_unique<VESK3Repository>(std::make_unique<VESK3::KovRequester>(
                std::make_shared<KovTests::TestCaRequester>(),
                std::make_shared<SignatureVerifierWrapper>(TestSupport::KovTestService::trustStoreDirectory())));
        };
        const ConnectionSetup candidate(service.baseUrl(), false, {});

        // The first repository accepts the newer answer and saves its Date as issuedAt.
        auto first = makeRepository();
        ASSERT_TRUE(first->refreshKov(candidate, settings())) << first->getKovError().Description;
        EXPECT_EQ(CachedKovData::Load().issuedAt, TimePoint{ std::chrono::seconds{ date } });

        // A new repository reads that issuedAt and must refuse the second answer, which is dated
        // 120 seconds earlier, as a definitive DOWNLOADFAILED.
        auto second = makeRepository();
        EXPECT_FALSE(second->refreshKov(candidate, settings()));
        EXPECT_EQ(second->getKovError().status, Common::DownloadReport::DOWNLOADFAILED);
        EXPECT_THAT(
            second->getKovError().Description,
            ::testing::StartsWith("Failed to verify KOV response: Invalid KOV response: 'Date' header ("));
    }
} // namespace
