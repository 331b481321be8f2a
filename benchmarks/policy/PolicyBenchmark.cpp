// updateSettingsFromPolicy on a synthetic console policy (10,000 gateways, 200 release groups,
// about 5 MB) beside jq extracting the same keys from the same file, in one run. It guards
// against work that grows faster than the policy: both sides parse the whole text.
//
//   policy_benchmark [GATEWAYS [REPEATS]]

#include "Common/Policy/UpdateSettingsFromPolicy.h"

#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace
{
    namespace fs = std::filesystem;
    using nlohmann::json;

    // Gateway host names are IPv4 literals, so the proximity sort resolves nothing over the network.
    std::string gatewayAddress(int index)
    {
        return "10." + std::to_string(index / 65536 % 256) + "." + std::to_string(index / 256 % 256) + "." +
               std::to_string(index % 256);
    }

    json makePolicy(int gateways)
    {
        json policy = json::object();
        // One content server is a bare host and one is a URL with scheme and port, so both forms
        // get parsed.
        policy["serverNames_vesk3"] = {{"kov", "kov.example.com"},
                                       {"contentServers", {"cdn1.example.com", "https://cdn2.example.com:8443"}}};
        json groups = json::array();
        for (int i = 0; i < 200; ++i)
        {
            groups.push_back("release-group-" + std::to_string(i));
        }
        policy["updating_releaseGroups"] = groups;
        policy["updating_suiteFileNames"] = {"suite-a", "suite-b", "suite-c"};
        // The first subscription has no fixedVersion; the other 49 each carry one.
        json subscriptions = {{{"rigidName", "Wendra-Base"}, {"tag", "RECOMMENDED"}, {"id", "s0"}}};
        for (int i = 1; i < 50; ++i)
        {
            subscriptions.push_back({{"rigidName", "Wendra-Plugin-" + std::to_string(i)},
                                     {"tag", "RECOMMENDED"},
                                     {"id", "s" + std::to_string(i)},
                                     {"fixedVersion", "1.0." + std::to_string(i)}});
        }
        policy["updating_cloudSubscriptions"] = subscriptions;
        policy["updating_features"] = {"CORE", "ALPHA", "BETA"};
        policy["updating_fixedVersion"] = {{"name", "LTS"}, {"token", "lts-token"}};
        policy["flags"] = {{"vesk3.force-update", true}, {"vesk3.delta-versioning.v3.enabled", true}};
        policy["proxy"] = {{"url", "proxy.example.com:3128"}};

        json gatewayList = json::array();
        json preferredCaches = json::array();
        json preferredRelays = json::array();
        // The 420-byte description pads each gateway, so the file size grows linearly with the
        // gateway count (about 5 MB at 10000).
        const std::string description(420, 'd');
        for (int i = 0; i < gateways; ++i)
        {
            const std::string id = "gateway-" + std::to_string(i);
            json gateway = {{"hostname", gatewayAddress(i)}, {"id", id}, {"description", description}};
            // Gateways not divisible by 3 get uc_port and even ones get mr_port. At 10000
            // gateways, 3334 indices are divisible by 3, which leaves 6666 gateways with an
            // update-cache port.
            if (i % 3 != 0)
            {
                gateway["uc_port"] = 8191;
            }
            if (i % 2 == 0)
            {
                gateway["mr_port"] = 8190;
            }
            gatewayList.push_back(gateway);
            // Every tenth gateway is a preferred cache and every seventh a preferred relay.
            if (i % 10 == 0)
            {
                preferredCaches.push_back(id);
            }
            if (i % 7 == 0)
            {
                preferredRelays.push_back(id);
            }
        }
        policy["communication_managementGateways"] = gatewayList;
        policy["communication_preferredUpdateCaches"] = preferredCaches;
        policy["communication_preferredMessageRelays"] = preferredRelays;
        return policy;
    }

    // For each gateway with the port set, the jq program builds a "host:port" string, plus plain
    // copies of the other keys, so jq also walks every gateway.
    const char* JqProgram =
        "{kov: .serverNames_vesk3.kov, cdn: .serverNames_vesk3.contentServers, suites: .updating_suiteFileNames,"
        " groups: .updating_releaseGroups, subscriptions: .updating_cloudSubscriptions, features: .updating_features,"
        " fixed: .updating_fixedVersion, proxy: .proxy, flags: .flags,"
        " caches: [.communication_managementGateways[] | select(.uc_port) | \"\\(.hostname):\\(.uc_port)\"],"
        " relays: [.communication_managementGateways[] | select(.mr_port) | \"\\(.hostname):\\(.mr_port)\"],"
        " preferredCaches: .communication_preferredUpdateCaches,"
        " preferredRelays: .communication_preferredMessageRelays}";

    // Like the shared BestSeconds, but without an untimed prepare step.
    template <typename Work>
    double bestSeconds(int repeats, Work&& work)
    {
        double best = 1e300;
        for (int i = 0; i < repeats; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            work();
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    }

    std::string readAll(const fs::path& path)
    {
        // The file is read inside the timed work, so our side pays for reading the text just as jq
        // does.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }
} // namespace

int main(int argc, char** argv)
{
    try
    {
        const int gateways = argc > 1 ? std::stoi(argv[1]) : 10000;
        const int repeats = argc > 2 ? std::stoi(argv[2]) : 5;

        // Time the work, not the writing of log lines.
        log4cplus::Logger::getRoot().addAppender(log4cplus::SharedAppenderPtr(new log4cplus::NullAppender));
        // With the root logger at INFO and a null appender, log calls still run but their output
        // is thrown away.
        log4cplus::Logger::getRoot().setLogLevel(log4cplus::INFO_LOG_LEVEL);

        const fs::path work = fs::temp_directory_path() / ("policy_benchmark." + std::to_string(::getpid()));
        fs::create_directories(work);
        const fs::path policyFile = work / "policy.json";
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its size is read; dump() without an indent writes compact JSON.
        std::ofstream(policyFile) << makePolicy(gateways).dump();
        const auto bytes = fs::file_size(policyFile);

        std::size_t caches = 0;
        // caches is set on every repeat; the value from the last one is printed.
        const double ours = bestSeconds(repeats, [&] {
            const Common::Policy::UpdatePolicy policy(json::parse(readAll(policyFile)));
            caches = Common::Policy::updateSettingsFromPolicy(policy).updateCache.size();
        });
        // Paths are single-quoted for the shell, and jq's output goes to a file so terminal output
        // is not timed.
        const std::string jqCommand =
            "jq -c '" + std::string(JqProgram) + "' '" + policyFile.string() + "' > '" + (work / "jq.json").string() + "'";
        const double theirs = bestSeconds(repeats, [&] {
            if (std::system(jqCommand.c_str()) != 0)
            {
                throw std::runtime_error("jq failed: " + jqCommand);
            }
        });
        fs::remove_all(work);

        std::cout << std::fixed << std::setprecision(3) << "policy of " << bytes / 1e6 << " MB, " << gateways
                  << " gateways (" << caches << " update caches), best of " << repeats << "\n"
                  << "  parse + updateSettingsFromPolicy: " << ours << " s\n"
                  << "  jq extracting the same keys:      " << theirs << " s\n"
                  << std::setprecision(2) << "  speed ratio (jq time / ours): " << theirs / ours << "  (goal: > 1)\n";
        return 0;
    }
    catch (const std::exception& e)
    {
        std::cerr << "policy_benchmark: " << e.what() << "\n";
        return 1;
    }
}
