/*
 * Tests how registration answers and a policy become files and settings. This covers option
 * records for the working-directory config files, policy chunk files with checked names, and
 * completion of UpdateSettings from policy, options, credentials-file lists and the registration
 * route. It also covers the update configuration and its masked display. Writers stage into an
 * OutputFileSet, so nothing reaches the disk before commit. SettingsCompletionTest points the
 * working directory at a temporary one and installs FakeEnvironment as the system utilities,
 * undoing both in TearDown, because completion reads environment overrides and builds paths from
 * the working directory.
 */
#include "bryndle/installer/PolicyOutputs.h"

#include "tests/support/TempDir.h"

#include "Common/Exceptions/IException.h"
#include "Common/OSUtilities/ISystemUtils.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    namespace fs = std::filesystem;
    using Common::PXR::ConnectionMethod;
    using Common::PXR::MessageRelay;
    using Common::PXR::Proxy;

    // Uses EXPECT rather than ASSERT so it can return a value. On a failed stat the zeroed status
    // gives mode 0, which fails the caller's comparison.
    mode_t modeOf(const std::string& path)
    {
        struct stat status{};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    }

    TEST(PolicyOutputsTest, OptionRecordsOfTheWorkingDirectoryFiles)
    {
        TestSupport::TempDir dir;
        ConfigOptions registration{ {}, { { "PXRID", "id" }, { "PXRPassword", "pw" }, { "jwt_token", "jwt" },
                                          { "PXRURL", "https://c" }, { "proxy", "http://p:3128" } } };

        // The record holds ten keys: it keeps the password, adds ostrel_agent_id empty though
        // registration has none, and leaves out PXRURL.
        const auto policyOptions = Installer::makePolicyOptions(registration);
        EXPECT_EQ(policyOptions.config.size(), 10u);
        EXPECT_EQ(policyOptions.config.at("PXRPassword"), "pw");
        EXPECT_EQ(policyOptions.config.at("ostrel_agent_id"), "");
        EXPECT_EQ(policyOptions.config.count("PXRURL"), 0u);

        // Relays are numbered from 1 in list order. An empty port writes no port line for that
        // relay, priority 0 is still written, and keys come out in alphabetical order.
        const std::vector<MessageRelay> relays{ { "r1", "8190", "", "", 10, "A" }, { "r2", "", "", "", 0, "B" } };
        Installer::makeRelayOptions(relays).writeToFile(dir / "pxr_policy.config");
        EXPECT_EQ(dir.readFile("pxr_policy.config"),
                  "message_relay_address1=r1\nmessage_relay_address2=r2\nmessage_relay_id1=A\nmessage_relay_id2=B\n"
                  "message_relay_port1=8190\nmessage_relay_priority1=10\nmessage_relay_priority2=0\n");
        Installer::makeRelayOptions({}).writeToFile(dir / "empty.config");
        EXPECT_EQ(dir.readFile("empty.config"), "");

        // After blanking, the written file holds only PXRURL and proxy, with mode 0600.
        Installer::blankRegistrationSecrets(registration);
        registration.writeToFile(dir / "pxr.config");
        EXPECT_EQ(dir.readFile("pxr.config"), "PXRURL=https://c\nproxy=http://p:3128\n");
        EXPECT_EQ(modeOf(dir / "pxr.config"), 0600u);
    }

    TEST(PolicyOutputsTest, ChunkFilesAreOwnerOnlyAndHostileIdsWriteNothing)
    {
        TestSupport::TempDir dir;
        const auto policyDirectory = dir / "base/pxr/policy";
        {
            Installer::OutputFileSet outputs;
            // The policy directory does not exist beforehand, yet committing creates
            // base/pxr/policy and writes each chunk under its id.
            Installer::stagePolicyChunks(outputs, { { "chunk-1.a_B", "{\"a\":1}" }, { "2", "{}" } }, policyDirectory);
            outputs.commit();
        }
        EXPECT_EQ(dir.readFile("base/pxr/policy/chunk-1.a_B"), "{\"a\":1}");
        EXPECT_EQ(modeOf(policyDirectory + "/2"), 0600u);

        // Each hostile id follows a good one, yet nothing is created: all ids are checked before
        // any directory or file is staged.
        for (const std::string id : { "", ".", "..", "../escape", "a/b", "/abs", "a b", "x\n", "é" })
        {
            TestSupport::TempDir other;
            const auto target = other / "policy";
            try
            {
                Installer::OutputFileSet outputs;
                Installer::stagePolicyChunks(outputs, { { "good", "{}" }, { id, "{}" } }, target);
                ADD_FAILURE() << "accepted chunk id '" << id << "'";
            }
            catch (const Common::Exceptions::IException& exception)
            {
                EXPECT_NE(std::string(exception.what()).find("is not a safe file name"), std::string::npos);
            }
            EXPECT_FALSE(fs::exists(target)) << id;
            EXPECT_FALSE(fs::exists(other / "escape")) << id;
        }
    }

    // Answers "" for a name it does not hold, so a variable set to "" reads like an unset one.
    class FakeEnvironment : public OSUtilities::ISystemUtils
    {
    public:
        std::map<std::string, std::string> variables;
        std::string getEnvironmentVariable(const std::string& name) const override
        {
            const auto found = variables.find(name);
            return found == variables.end() ? "" : found->second;
        }
    };

    class SettingsCompletionTest : public ::testing::Test
    {
    protected:
        // The previous directory is saved before switching so TearDown can return to it.
        void SetUp() override
        {
            previousDirectory_ = fs::current_path();
            fs::current_path(workingDirectory_.path());
            environment_ = std::make_shared<FakeEnvironment>();
            OSUtilities::replaceSystemUtils(environment_);
        }
        void TearDown() override
        {
            OSUtilities::restoreSystemUtils();
            fs::current_path(previousDirectory_);
        }

        // One gateway, with relay port 8190 and cache port 8191. The certificate variant adds text
        // holding a "&#13;" entity.
        static Common::Policy::Policy policy(bool withCertificates)
        {
            nlohmann::json document{
                { "communication_managementGateways",
                  { { { "hostname", "gw.example" }, { "id", "G" }, { "mr_port", 8190 }, { "uc_port", 8191 } } } },
            };
            if (withCertificates)
            {
                document["updating_updateCache_intermediateCertificates"] = { { { "cert", "CERT&#13;TEXT" } } };
            }
            return Common::Policy::Policy(std::move(document));
        }

        // The settings before completion: a policy proxy with credentials of type "QOB" and the
        // gateway's cache address.
        Common::Policy::UpdateSettings policySettings() const
        {
            Common::Policy::UpdateSettings settings;
            settings.policyProxy = Common::Policy::PolicyProxy("policy-proxy:80", Common::Policy::ProxyCredentials("pu", "pp", "QOB"));
            settings.updateCache = { "gw.example:8191" };
            return settings;
        }

        TestSupport::TempDir workingDirectory_;
        fs::path previousDirectory_;
        std::shared_ptr<FakeEnvironment> environment_;
    };

    TEST_F(SettingsCompletionTest, InstallerMembersCertificatesCachesAndRelays)
    {
        ConfigOptions options{ {}, { { "jwt_token", "JWT" }, { "tenant_id", "T" }, { "device_id", "D" } } };
        auto settings = policySettings();
        const std::vector<MessageRelay> credentialRelays{ { "cr", "1", "", "", 5, "C" }, { "gw.example", "8190", "", "", 6, "G2" } };
        // Changes settings in place, taking JWT, tenant and device from the options and building
        // paths from the working directory. Returns the relay list and the certificate text. The
        // last argument carries the route, the credentials file's relays and its update caches.
        const auto completed = Installer::completeUpdateSettings(
            settings, policy(true), options, { ConnectionMethod::direct(), credentialRelays, {} });
        const auto& relays = completed.relays;

        EXPECT_EQ(settings.JWToken, "JWT");
        EXPECT_EQ(settings.tenantId, "T");
        EXPECT_EQ(settings.deviceId, "D");
        const auto cwd = fs::current_path().string();
        EXPECT_EQ(settings.vigrelPath, cwd + "/bin/vigrel");
        EXPECT_EQ(settings.updateCacheCertPath, cwd + "/installer/uc_certs.crt");
        // Completion drops the entity: "CERT&#13;TEXT" becomes "CERTTEXT".
        EXPECT_EQ(completed.updateCacheCertificates, "CERTTEXT");
        // Nothing is written until the run stages and commits its files.
        EXPECT_FALSE(fs::exists(workingDirectory_ / "installer"));
        {
            Installer::OutputFileSet outputs;
            Installer::stageUpdateCacheCertificates(outputs, settings.updateCacheCertPath, completed.updateCacheCertificates);
            outputs.commit();
        }
        EXPECT_EQ(workingDirectory_.readFile("installer/uc_certs.crt"), "CERTTEXT");
        EXPECT_EQ(modeOf(workingDirectory_ / "installer/uc_certs.crt"), 0600u);
        // direct: the policy's proxy stays
        EXPECT_EQ(settings.policyProxy.getAddress(), "policy-proxy:80");
        EXPECT_EQ(settings.updateCache, std::vector<std::string>{ "gw.example:8191" });
        // credentials file's relays first, then the policy's; addresses once each
        ASSERT_EQ(relays.size(), 3u);
        EXPECT_EQ(relays[0].address, "cr");
        EXPECT_EQ(relays[2].id, "G");
        EXPECT_EQ(settings.messageRelay, (std::set<std::string>{ "cr:1", "gw.example:8190" }));

        // No certificates: no file (an earlier one stays), the path all the same.
        settings = policySettings();
        // With an empty route and no lists, completion still sets the certificate path and returns
        // empty certificate text.
        const auto withoutCertificates = Installer::completeUpdateSettings(settings, policy(false), options, {});
        EXPECT_EQ(withoutCertificates.updateCacheCertificates, "");
        EXPECT_EQ(settings.updateCacheCertPath, cwd + "/installer/uc_certs.crt");
        {
            Installer::OutputFileSet outputs;
            Installer::stageUpdateCacheCertificates(outputs, settings.updateCacheCertPath, withoutCertificates.updateCacheCertificates);
            outputs.commit();
        }
        // Staging empty certificate text writes nothing, so the first commit's file keeps its
        // content.
        EXPECT_EQ(workingDirectory_.readFile("installer/uc_certs.crt"), "CERTTEXT");
    }

    TEST_F(SettingsCompletionTest, OverridesOfUpdateCachesAndRelays)
    {
        const std::vector<MessageRelay> caches{ { "uc1", "8191", "", "", 1, "U1" }, { "uc2", "8191", "", "", 2, "U2" } };
        struct Case
        {
            std::string cachesOverride, relaysOverride;
            std::vector<MessageRelay> credentialCaches;
            std::vector<std::string> expectedCaches;
            std::size_t expectedRelays;
        };
        // Case 1: the credentials file's caches replace the policy's cache, and the gateway gives
        // one relay. Case 2: "none" clears both. Case 3: only lowercase "none" acts, so "None" and
        // "NONE" keep the policy's cache and relay.
        const std::vector<Case> cases{
            { "", "", caches, { "uc1:8191", "uc2:8191" }, 1 },
            { "none", "none", caches, {}, 0 },
            { "None", "NONE", {}, { "gw.example:8191" }, 1 },
        };
        for (const auto& c : cases)
        {
            environment_->variables = { { "UPDATE_CACHES_OVERRIDE", c.cachesOverride }, { "MESSAGE_RELAY_OVERRIDE", c.relaysOverride } };
            ConfigOptions options;
            auto settings = policySettings();
            const auto relays = Installer::completeUpdateSettings(settings, policy(false), options, { {}, {}, c.credentialCaches }).relays;
            EXPECT_EQ(settings.updateCache, c.expectedCaches) << c.cachesOverride;
            EXPECT_EQ(settings.messageRelay.size(), c.expectedRelays) << c.relaysOverride;
            EXPECT_EQ(relays.size(), 1u); // the relay options are filled either way
        }
    }

    TEST_F(SettingsCompletionTest, RegistrationRouteBecomesTheProxyWithTheRightCredentials)
    {
        struct Case
        {
            std::string name;
            ConnectionMethod route;
            std::map<std::string, std::string> options;
            std::string address, user, password;
        };
        // For a proxy route, option credentials win over those in the proxy, but only when the
        // proxy carries some. A relay route's address is "address:port". In every case the
        // policy's "QOB" proxy type becomes empty.
        const std::vector<Case> cases{
            { "proxy, options carry the credentials", ConnectionMethod::viaProxy({ "http://p", "3128", "u", "pw" }),
              { { "proxyUsername", "ou" }, { "proxyPassword", "opw" } }, "http://p:3128", "ou", "opw" },
            { "proxy, credentials only in its URL", ConnectionMethod::viaProxy({ "http://p", "3128", "u", "pw" }), {},
              "http://p:3128", "u", "pw" },
            { "proxy without credentials", ConnectionMethod::viaProxy({ "p", "", "", "" }),
              { { "proxyUsername", "ou" }, { "proxyPassword", "opw" } }, "p", "", "" },
            { "relay", ConnectionMethod::viaMessageRelay({ "r", "8190", "ou", "opw", 1, "R" }),
              { { "proxyUsername", "ou" }, { "proxyPassword", "opw" } }, "r:8190", "ou", "opw" },
            { "relay without credentials", ConnectionMethod::viaMessageRelay({ "r", "8190", "", "", 1, "R" }), {},
              "r:8190", "", "" },
        };
        for (const auto& c : cases)
        {
            ConfigOptions options{ {}, c.options };
            auto settings = policySettings();
            Installer::completeUpdateSettings(settings, policy(false), options, { c.route, {}, {} });
            EXPECT_EQ(settings.policyProxy.getAddress(), c.address) << c.name;
            EXPECT_EQ(settings.policyProxy.getCredentials().getUsername(), c.user) << c.name;
            EXPECT_EQ(settings.policyProxy.getCredentials().getPassword(), c.password) << c.name;
            EXPECT_EQ(settings.policyProxy.getCredentials().getProxyType(), "") << c.name;
        }
    }

    TEST(PolicyOutputsTest, UpdateConfigIsOwnerOnlyAndShownMasked)
    {
        TestSupport::TempDir dir;
        const std::string json =
            R"({"JWToken":"eyJ.secret","tenantId":"T","pvxVersion":{"name":"LTS","token":"pvx-token"},)"
            R"("proxy":{"url":"http://u:p/w@p:3128","credential":{"username":"u","password":"pw"}}})";
        // Under umask 022 a new file would be group- and world-readable, yet the committed file
        // has 0600. The old mask is restored after commit.
        const auto previousMask = ::umask(022);
        {
            Installer::OutputFileSet outputs;
            Installer::stageUpdateConfig(outputs, dir / "update_config.json", json);
            outputs.commit();
        }
        ::umask(previousMask);
        EXPECT_EQ(modeOf(dir / "update_config.json"), 0600u);
        EXPECT_EQ(dir.readFile("update_config.json"), json);

        const auto shown = nlohmann::json::parse(Installer::maskUpdateConfigForDisplay(json));
        EXPECT_EQ(shown["JWToken"], "***");
        EXPECT_EQ(shown["tenantId"], "T");
        EXPECT_EQ(shown["proxy"]["credential"]["password"], "***");
        EXPECT_EQ(shown["proxy"]["credential"]["username"], "u");
        EXPECT_EQ(shown["proxy"]["url"], "http://***@p:3128");
        EXPECT_EQ(shown["pvxVersion"]["token"], "***");
        EXPECT_EQ(shown["pvxVersion"]["name"], "LTS");
        // Input that is not JSON is not echoed back in the display text.
        EXPECT_EQ(Installer::maskUpdateConfigForDisplay("not json").find("not json"), std::string::npos);
    }
} // namespace
