#pragma once

// The installer copied with its certificate into a temporary tree, run against a loopback
// console, pre-check server and cloud metadata service.

#include "Common/ProxyUtils/ProxyUtils.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "tests/support/TinyproxyServer.h"
#include "tests/support/UpdateConfigProtobufReader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace InstallerEndToEnd
{
    namespace fs = std::filesystem;
    using TestSupport::HttpReply;

    inline std::string base64(const std::string& text)
    {
        static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        std::size_t i = 0;
        for (; i + 2 < text.size(); i += 3)
        {
            const unsigned n = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8) |
                               static_cast<unsigned char>(text[i + 2]);
            out += { alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], alphabet[n & 63] };
        }
        if (i + 1 == text.size())
        {
            const unsigned n = static_cast<unsigned char>(text[i]) << 16;
            out += { alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], '=', '=' };
        }
        else if (i + 2 == text.size())
        {
            const unsigned n = (static_cast<unsigned char>(text[i]) << 16) | (static_cast<unsigned char>(text[i + 1]) << 8);
            out += { alphabet[(n >> 18) & 63], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], '=' };
        }
        return out;
    }

    const std::string PolicyProxyUser = "policy-user";
    const std::string PolicyProxyPassword = "policy-secret";

    // A policy with the base subscription, features, the update service and CDN, a gateway
    // (update cache and message relay), a proxy and update-cache certificates. Every host is
    // a loopback address that nothing listens on: the installer only passes them on.
    inline nlohmann::json consolePolicy()
    {
        return {
            { "serverNames_vesk3", { { "kov", "127.0.0.1:9" }, { "contentServers", { "https://127.0.0.1:9" } } } },
            { "updating_cloudSubscriptions", { { { "rigidName", "Wendra-Base" }, { "tag", "RECOMMENDED" }, { "id", "sub-base" } } } },
            { "updating_features", { "CORE" } },
            { "updating_updateCache_intermediateCertificates", { { { "cert", "-----BEGIN CERTIFICATE-----&#13;\nMIIB\n-----END CERTIFICATE-----" } } } },
            { "proxy",
              { { "url", "http://127.0.0.2:3128" },
                { "credentials", Common::ProxyUtils::obfuscateProxyCreds(PolicyProxyUser, PolicyProxyPassword) } } },
            { "communication_managementGateways", { { { "hostname", "127.0.0.3" }, { "id", "gw-1" }, { "uc_port", 8191 }, { "mr_port", 8190 } } } },
        };
    }

    // What a cloud instance's metadata service tells about the instance.
    const std::string InstanceIdentity = R"({"region":"eu-west-1","accountId":"123456789012","instanceId":"i-0e2e"})";

    inline mode_t modeOf(const std::string& path)
    {
        struct stat status{};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    }

    // The installer copied with its certificate into a temporary tree, and a loopback console.
    class InstallerEndToEndTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
#ifndef TARVEX_TEST_SEAMS
            // Without the seams the installer would ask the real cloud metadata services and
            // wait minutes between console retries.
            GTEST_SKIP() << "runs the installer with the test settings of TARVEX_TEST_SEAMS=ON builds";
#endif
            fs::create_directories(tree_ / "bin");
            fs::create_directories(tree_ / "work");
            // A fresh installation root: nothing of the product is installed yet.
            fs::create_directories(tree_ / "install");
            fs::create_directories(tree_ / "tmp");
            fs::copy_file(INSTALLER_PROGRAM, tree_ / "bin/installer");
            fs::copy_file(TestSupport::TestPki::shared().caPath(), tree_ / "pxr_rootca.crt");
            answerTheWholeRoad();
            credentials_ = tree_.writeFile("credentials", "URL=" + precheck_.url("/") + "\n");
            cloud_.on("PUT", "/latest/api/token", HttpReply::ok("token-1"));
            cloud_.on("GET", "/latest/dynamic/instance-identity/document", HttpReply::ok(InstanceIdentity));
        }

        std::string consoleUrl() const { return console_.url("/tarvex/management/ep"); }

        void answerTheWholeRoad()
        {
            console_.on("GET", "/", HttpReply::ok("console"));
            console_.on("GET", "/pxr/v3", HttpReply::ok("{}"));
            console_.on("POST", "/tarvex/management/ep/install/deployment-info/2",
                        HttpReply::ok(R"({"registrationToken":"deploy-token","products":[]})"));
            console_.on("POST", "/tarvex/management/ep/register", HttpReply::ok(base64("endpoint-1:endpoint-secret")));
            console_.on("POST", "/tarvex/management/ep/authenticate/endpoint/endpoint-1/role/endpoint",
                        HttpReply::ok(R"({"access_token":"jwt-abc","device_id":"dev-1","tenant_id":"ten-1","expires_in":3600})"));
            console_.on("POST", "/pxr/v3/devices/dev-1/policy", HttpReply::ok(R"({"chunks":[{"chunkId":"chunk-1"}]})"));
            console_.on("POST", "/pxr/v3/devices/dev-1/policy/chunks",
                        HttpReply::ok(nlohmann::json{ { "chunks", { { { "id", "chunk-1" }, { "settings", policy_ } } } } }.dump()));
        }

        // beforeExec runs in the child, just before the installer starts (limits, signals).
        TestSupport::ChildOutcome run(
            const std::vector<std::string>& arguments,
            const std::map<std::string, std::string>& extraEnvironment = {},
            const std::function<void()>& beforeExec = {})
        {
            const auto program = tree_ / "bin/installer";
            const auto work = tree_ / "work";
            std::map<std::string, std::string> environment{
                { "PATH", "/usr/bin:/bin" },
                { "TARVEX_INSTALL", tree_ / "install" },
                { "TARVEX_TEMP_DIRECTORY", tree_ / "tmp" },
                { "HOME", tree_.str() },
                { "TARVEX_CLOUD_METADATA_HOST", "127.0.0.1:" + std::to_string(cloud_.port()) },
                // Builds with the test seams only: the pauses between repeated console requests.
                { "TARVEX_TEST_RETRY_PAUSE_MS", "20" },
            };
            for (const auto& [key, value] : extraEnvironment)
            {
                environment[key] = value;
            }
            return TestSupport::runInChild(
                [&] {
                    if (::chdir(work.c_str()) != 0)
                    {
                        return 126;
                    }
                    ::clearenv();
                    for (const auto& [key, value] : environment)
                    {
                        ::setenv(key.c_str(), value.c_str(), 1);
                    }
                    if (beforeExec)
                    {
                        beforeExec();
                    }
                    std::vector<std::string> all{ program };
                    all.insert(all.end(), arguments.begin(), arguments.end());
                    std::vector<char*> argv;
                    for (auto& argument : all)
                    {
                        argv.push_back(argument.data());
                    }
                    argv.push_back(nullptr);
                    ::execv(program.c_str(), argv.data());
                    return 127;
                },
                TestSupport::ChildOptions{ true, std::chrono::milliseconds(120000) });
        }

        std::string work(const std::string& name) const { return tree_ / ("work/" + name); }

        std::size_t requestsTo(const std::string& path) const
        {
            std::size_t count = 0;
            for (const auto& request : console_.requests())
            {
                count += request.path == path ? 1 : 0;
            }
            return count;
        }

        // Every regular file below work/ and install/, as "work/..." and "install/...", apart
        // from the note of the route that the connection evaluation keeps (written before
        // registration, as the connection's own record, not as an output of the run).
        std::vector<std::string> writtenFiles() const
        {
            std::vector<std::string> files;
            for (const std::string top : { "work", "install" })
            {
                for (const auto& entry : fs::recursive_directory_iterator(tree_ / top))
                {
                    const auto relative = top + "/" + fs::relative(entry.path(), tree_ / top).string();
                    if (entry.is_regular_file() && relative != "install/base/etc/current_proxy")
                    {
                        files.push_back(relative);
                    }
                }
            }
            std::sort(files.begin(), files.end());
            return files;
        }

        // Empties work/ and install/ for the next case of a table.
        void clearWrittenFiles() const
        {
            for (const std::string top : { "work", "install" })
            {
                for (const auto& entry : fs::directory_iterator(tree_ / top))
                {
                    fs::remove_all(entry.path());
                }
            }
        }

        // Whether any console request carried a header of that name.
        bool consoleReceivedHeader(const std::string& name) const
        {
            const auto requests = console_.requests();
            return std::any_of(requests.begin(), requests.end(), [&](const auto& request) { return request.header(name).has_value(); });
        }

        static constexpr const char* JwtPath = "/tarvex/management/ep/authenticate/endpoint/endpoint-1/role/endpoint";
        static constexpr const char* ChunksPath = "/pxr/v3/devices/dev-1/policy/chunks";

        TestSupport::TempDir tree_{ "installer-e2e" };
        // Made once: its proxy credentials are obfuscated with a fresh nonce each time.
        const nlohmann::json policy_ = consolePolicy();
        TestSupport::HttpsTestServer console_;
        // The pre-check trusts the system's CA store only, so its URL is plain HTTP here.
        TestSupport::HttpTestServer precheck_;
        // Every cloud provider's metadata service; it answers as an AWS instance.
        TestSupport::HttpTestServer cloud_;
        std::string credentials_;
    };
} // namespace InstallerEndToEnd
