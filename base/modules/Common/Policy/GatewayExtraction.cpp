/*
 * Reads update-cache, message-relay, proxy, certificate and flag settings out of a policy
 * document. Each value is taken with extractValueFromPolicy, and entries are checked by
 * validateJsonArrayEntries or validateJsonKeys against lists of typed keys; entries that fail are
 * logged and skipped, and ports must also pass gatewayPort. Update caches and message relays share
 * one gateway list: caches are ordered by preference and by a server sorter's proximity report,
 * relays by priority through MessageRelayUtils. Proxy and relay credentials are decoded by
 * ProxyUtils and used only when both the user name and the password are non-empty.
 */
#include "Common/Policy/GatewayExtraction.h"

#include "Common/Obfuscation/IObfuscationException.h"
#include "Common/PXR/MessageRelayUtils.h"
#include "Common/Policy/PolicyLogger.h"
#include "Common/Policy/PolicyReader.h"
#include "Common/ProxyUtils/ProxyUtils.h"
#include "Common/UtilityImpl/StringUtils.h"

#include <chrono>
#include <cmath>
#include <unordered_map>

namespace Common::Policy
{
    namespace
    {
        using Kind = nlohmann::json::value_t;

        // Update caches and message relays are both read from this one list; which of the two an
        // entry yields depends on the port key it holds.
        constexpr const char* GatewaysKey = "communication_managementGateways";
        constexpr int HighestPort = 65535;
        // The lower value marks a preferred relay; extractMessageRelays gives 0 to relays named in
        // the preference list.
        constexpr std::int32_t PreferredRelayPriority = 0;
        constexpr std::int32_t OtherRelayPriority = 1;

        // Any key other than "uc_port" selects the relay specs. hostname and id carry false in the
        // first field and the port carries true; the callers test the port themselves after a
        // passing check, since rejectBadPort can remove it.
        const std::vector<JsonKeySpec>& gatewayKeys(const char* portKey)
        {
            // Both spec lists are built once, on the first call, and shared by later calls.
            static const std::vector<JsonKeySpec> updateCacheKeys{
                {false, Kind::string, "hostname"}, {false, Kind::string, "id"}, {true, Kind::number_integer, "uc_port"}};
            static const std::vector<JsonKeySpec> relayKeys{
                {false, Kind::string, "hostname"}, {false, Kind::string, "id"}, {true, Kind::number_integer, "mr_port"}};
            return std::string_view(portKey) == "uc_port" ? updateCacheKeys : relayKeys;
        }

        // A port member that passed the type check but is no port is not accepted either.
        void rejectBadPort(JsonValidation& validation, const std::string& portKey)
        {
            // Example: "uc_port": 70000 or 0 passes an integer type check but gatewayPort refuses
            // it, so the value moves to errors and the caller sees no port.
            const auto port = validation.values.find(portKey);
            if (port != validation.values.end() && !gatewayPort(port->second))
            {
                validation.errors[portKey] = "value is not a port number from 1 to 65535: " + port->second.dump();
                validation.values.erase(port);
            }
        }

        std::string text(const JsonValidation& validation, const std::string& key)
        {
            // at throws if the key is absent, so this is called only for hostname and id after
            // checkGateway has succeeded.
            return validation.values.at(key).get<std::string>();
        }

        // The ids of a preference list; a non-string entry throws the JSON library's type error.
        std::vector<std::string> preferredIds(const Policy& policy, const char* key)
        {
            // A missing list, or a value of another type, gives no preferred ids.
            const auto ids = extractValueFromPolicy(policy, key, Kind::array);
            return ids ? ids->get<std::vector<std::string>>() : std::vector<std::string>{};
        }

        // The checked members of a gateway entry (a bad port counts as not accepted), or nothing
        // after one INFO line per failing required member.
        std::optional<JsonValidation> checkGateway(
            const nlohmann::json& entry,
            const char* portKey,
            const char* operation,
            const char* listName)
        {
            auto check = validateJsonArrayEntries(entry, gatewayKeys(portKey));
            const bool ok = check.isOk();
            JsonValidation validation = takeValidation(std::move(check));
            if (!ok)
            {
                // Every recorded error gets its own INFO line before the entry is dropped.
                for (const auto& [key, error] : validation.errors)
                {
                    POLICY_LOG_AS(operation, log4cplus::INFO_LOG_LEVEL,
                                  "Encountered error extracting " << listName << ", required field " << key << ": "
                                                                  << error);
                }
                return std::nullopt;
            }
            // Runs only after a passing check, so a bad port never fails the entry here; the
            // caller decides what a missing port means.
            rejectBadPort(validation, portKey);
            return validation;
        }

        // added and preferred start false and are set by extractUpdateCaches while it orders the
        // gateways.
        struct UpdateCacheGateway
        {
            std::string hostname;
            std::string id;
            int port = 0;
            bool added = false;
            bool preferred = false;
        };

        std::optional<UpdateCacheGateway> updateCacheFromEntry(const nlohmann::json& entry)
        {
            auto checked = checkGateway(entry, "uc_port", "extractUpdateCaches", "update caches");
            if (!checked)
            {
                return std::nullopt;
            }
            JsonValidation& validation = *checked;
            const auto hostname = text(validation, "hostname");
            const auto id = text(validation, "id");
            // A missing or refused port drops the entry; unlike a failed check, this logs with the
            // host and id, which are known by now.
            if (validation.values.count("uc_port") == 0)
            {
                for (const auto& [key, error] : validation.errors)
                {
                    POLICY_LOG_AS("extractUpdateCaches", log4cplus::INFO_LOG_LEVEL,
                                  "Encountered error extracting update cache, ignoring "
                                      << hostname << " " << id << ": required field " << key << ": " << error);
                }
                return std::nullopt;
            }
            // gatewayPort cannot be empty here, because rejectBadPort already removed any value it
            // refuses.
            return UpdateCacheGateway{hostname, id, *gatewayPort(validation.values.at("uc_port"))};
        }

        // The user name and password of obfuscated credentials; nothing (logged) when they
        // cannot be read or one of them is empty.
        std::optional<Common::ProxyUtils::DeobfuscatedCredentials> readCredentials(
            const std::string& obfuscated,
            const char* operation)
        {
            try
            {
                auto clear = Common::ProxyUtils::deobfuscateProxyCreds(obfuscated);
                // An empty name or password counts as no credentials at all; only the user name is
                // logged, never the password.
                if (clear.username.empty() || clear.password.empty())
                {
                    POLICY_LOG_AS(operation, log4cplus::ERROR_LOG_LEVEL,
                                  "Credentials are invalid username: " << clear.username);
                    return std::nullopt;
                }
                return clear;
            }
            catch (const Common::Obfuscation::IObfuscationException& e)
            {
                // A decoding failure is logged at WARN with the exception's location and treated
                // like missing credentials.
                POLICY_LOG_AS(operation, log4cplus::WARN_LOG_LEVEL,
                              "Failed to deobfuscate proxy credentials: " << e.what_with_location());
                return std::nullopt;
            }
        }

        // The "credentials" member of the policy proxy for the relays, or the empty text.
        std::string relayCredentials(const Policy& policy)
        {
            const auto proxy = extractValueFromPolicy(policy, "proxy", Kind::object);
            // No proxy object, or an empty one, means no relay credentials.
            if (!proxy || proxy->empty())
            {
                return {};
            }
            // Both keys carry true, and the outcome of the check is not tested: only a credentials
            // value that passed and was kept in values is used.
            const std::vector<JsonKeySpec> keys{{true, Kind::string, "credentials"}, {true, Kind::string, "url"}};
            const JsonValidation validation = takeValidation(validateJsonArrayEntries(*proxy, keys));
            const auto credentials = validation.values.find("credentials");
            return credentials == validation.values.end() ? std::string() : credentials->second.get<std::string>();
        }

        std::optional<Common::PXR::MessageRelay> relayFromEntry(const nlohmann::json& entry)
        {
            auto checked = checkGateway(entry, "mr_port", "extractMessageRelays", "message relays");
            if (!checked)
            {
                return std::nullopt;
            }
            JsonValidation& validation = *checked;
            if (validation.values.count("mr_port") == 0)
            {
                // Relays drop a bad port at TRACE, more quietly than update caches do.
                POLICY_LOG_AS("extractMessageRelays", log4cplus::TRACE_LOG_LEVEL,
                              "Encountered error extracting message relays, field mr_port: "
                                  << validationError(validation, "mr_port"));
                return std::nullopt;
            }
            Common::PXR::MessageRelay relay;
            relay.address = text(validation, "hostname");
            relay.port = std::to_string(*gatewayPort(validation.values.at("mr_port")));
            // Every relay starts at the other priority; preferred ones are raised afterwards in
            // extractMessageRelays.
            relay.priority = OtherRelayPriority;
            relay.id = text(validation, "id");
            return relay;
        }
    } // namespace

    std::optional<int> gatewayPort(const nlohmann::json& value)
    {
        // Unsigned comes before integer because nlohmann reports unsigned values as integers as
        // well; each branch reads the value in a type wide enough for it. Examples: 8191 gives
        // 8191, while 0 and 65536 give nothing.
        if (value.is_number_unsigned())
        {
            const auto port = value.get<std::uint64_t>();
            return port >= 1 && port <= HighestPort ? std::optional<int>(static_cast<int>(port)) : std::nullopt;
        }
        if (value.is_number_integer())
        {
            const auto port = value.get<std::int64_t>();
            return port >= 1 && port <= HighestPort ? std::optional<int>(static_cast<int>(port)) : std::nullopt;
        }
        if (value.is_number_float())
        {
            // Whole floats are accepted: 443.0 gives 443, while 443.5 and NaN give nothing.
            const double port = value.get<double>();
            // NaN fails both comparisons; a fraction fails the last test.
            if (port >= 1 && port <= HighestPort && std::trunc(port) == port)
            {
                return static_cast<int>(port);
            }
        }
        // Strings such as "8080", and every other type, are no port.
        return std::nullopt;
    }

    std::string getUpdateCertificatesContent(const Policy& policy)
    {
        const auto entries =
            extractValueFromPolicy(policy, "updating_updateCache_intermediateCertificates", Kind::array);
        if (!entries)
        {
            POLICY_TRACE("Unable to find updating_updateCache_intermediateCertificates in policy json");
            return {};
        }
        std::string content;
        bool first = true;
        for (const auto& entry : *entries)
        {
            // Each entry must hold a string "cert"; a failing entry is logged and skipped, and the
            // others are still used.
            auto check = validateJsonKeys(entry, {{"cert", Kind::string}});
            if (check.isErr())
            {
                POLICY_INFO("Encountered error extracting update cache certs: " << validationError(check.error(), "cert"));
                continue;
            }
            std::string certificate = std::move(check).value().values.at("cert").get<std::string>();
            // Removes the character reference for a carriage return and then raw carriage returns,
            // so only "\n" line ends remain before doubled line breaks are collapsed.
            certificate = Common::StringUtils::replaceAll(certificate, "&#13;", "");
            certificate = Common::StringUtils::replaceAll(certificate, "\r", "");
            certificate = Common::StringUtils::replaceAll(certificate, "\n\n", "\n");
            // Certificates are joined by a single "\n" with no newline after the last one; a list
            // without any usable entry gives the empty text.
            if (!first)
            {
                content += "\n";
            }
            content += certificate;
            first = false;
        }
        return content;
    }

    std::optional<Common::PXR::Proxy> extractProxyDetails(const Policy& policy)
    {
        const auto proxyObject = extractValueFromPolicy(policy, "proxy", Kind::object);
        if (!proxyObject)
        {
            return std::nullopt;
        }
        // A failed check is reported as a url error; credentials, when present and of string type,
        // are kept in values.
        const std::vector<JsonKeySpec> keys{{false, Kind::string, "url"}, {true, Kind::string, "credentials"}};
        auto check = validateJsonArrayEntries(*proxyObject, keys);
        if (check.isErr())
        {
            POLICY_INFO("Encountered error extracting proxy details, required field url: "
                        << validationError(check.error(), "url"));
            return std::nullopt;
        }
        const JsonValidation validation = std::move(check).value();
        // proxyFromString may give no proxy for this url; that empty result is still what gets
        // returned below.
        auto proxy = Common::ProxyUtils::proxyFromString(text(validation, "url"));
        const auto credentials = validation.values.find("credentials");
        if (credentials != validation.values.end())
        {
            // Credentials that are present but unusable drop the whole proxy, even when the url is
            // good.
            const auto clear = readCredentials(credentials->second.get<std::string>(), "extractProxyDetails");
            if (!clear)
            {
                return std::nullopt;
            }
            // Without a parsed proxy the credentials are still read, and logged if bad, but have
            // nowhere to go.
            if (proxy)
            {
                proxy->username = clear->username;
                proxy->password = clear->password;
            }
        }
        return proxy;
    }

    std::optional<bool> extractFlag(const Policy& policy, const std::string& flagName)
    {
        // A missing "flags" object gives no value and no log line; a flag that fails the boolean
        // check is logged at INFO.
        const auto flags = extractValueFromPolicy(policy, "flags", Kind::object);
        if (!flags)
        {
            return std::nullopt;
        }
        auto check = validateJsonKeys(*flags, {{flagName, Kind::boolean}});
        if (check.isErr())
        {
            POLICY_INFO("Encountered error extracting flag " << flagName << ": "
                                                             << validationError(check.error(), flagName));
            return std::nullopt;
        }
        return std::move(check).value().values.at(flagName).get<bool>();
    }

    std::vector<std::string> extractUpdateCaches(const Policy& policy, const IServerProximitySorter& sorter)
    {
        std::vector<std::string> updateCaches;
        const auto entries = extractValueFromPolicy(policy, GatewaysKey, Kind::array);
        if (!entries || entries->empty())
        {
            return updateCaches;
        }
        // Gateways and hostnames are pushed together, so the sorter gets one hostname per accepted
        // gateway.
        std::vector<UpdateCacheGateway> gateways;
        std::vector<std::string> hostnames;
        for (const auto& entry : *entries)
        {
            if (auto gateway = updateCacheFromEntry(entry))
            {
                hostnames.push_back(gateway->hostname);
                gateways.push_back(std::move(*gateway));
            }
        }

        // Lists of indexes rather than single entries, because ids and hostnames can repeat: two
        // gateways with one hostname are both output, each with its own port.
        std::unordered_map<std::string, std::vector<std::size_t>> gatewaysById;
        std::unordered_map<std::string, std::vector<std::size_t>> gatewaysByHostname;
        for (std::size_t index = 0; index < gateways.size(); ++index)
        {
            gatewaysById[gateways[index].id].push_back(index);
            gatewaysByHostname[gateways[index].hostname].push_back(index);
        }
        // Every gateway whose id is in the preference list is marked, and listed ids without a
        // gateway are ignored. A non-string entry makes preferredIds throw out of this function.
        for (const auto& id : preferredIds(policy, "communication_preferredUpdateCaches"))
        {
            const auto matching = gatewaysById.find(id);
            if (matching != gatewaysById.end())
            {
                for (const auto index : matching->second)
                {
                    gateways[index].preferred = true;
                }
            }
        }

        // Timed with the steady clock, so the logged duration is not affected by changes to the
        // wall clock.
        const auto sortStart = std::chrono::steady_clock::now();
        const auto report = sorter.sortByProximity(hostnames);
        const auto sortMilliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - sortStart);
        POLICY_SUPPORT("Sort update cache took " << sortMilliseconds.count()
                                                 << " ms. Entries: " << Common::Policy::reportToString(report));

        // Preferred gateways first, then the rest, each pass in the report's order.
        for (const bool preferredPass : {true, false})
        {
            // Servers are matched to gateways by exact hostname; a gateway whose host the report
            // does not list is never output.
            for (const auto& server : report.servers)
            {
                const auto sameHost = gatewaysByHostname.find(server.uri);
                if (sameHost == gatewaysByHostname.end())
                {
                    continue;
                }
                for (const auto index : sameHost->second)
                {
                    auto& gateway = gateways[index];
                    // added keeps a gateway from appearing twice, across the two passes or when
                    // the report repeats a host. Example: A (id "1", host a, port 8191) and B (id
                    // "2", host b, port 8191), preference ["2"], report order a then b: the output
                    // is "b:8191" then "a:8191".
                    if (!gateway.added && (gateway.preferred || !preferredPass))
                    {
                        updateCaches.push_back(gateway.hostname + ":" + std::to_string(gateway.port));
                        gateway.added = true;
                    }
                }
            }
        }
        return updateCaches;
    }

    std::vector<std::string> extractUpdateCaches(const Policy& policy)
    {
        // Uses a default ServerProximitySorter; the two-argument form lets a caller supply another
        // sorter.
        return extractUpdateCaches(policy, ServerProximitySorter());
    }

    std::vector<Common::PXR::MessageRelay> extractMessageRelays(const Policy& policy)
    {
        const auto entries = extractValueFromPolicy(policy, GatewaysKey, Kind::array);
        if (!entries || entries->empty())
        {
            return {};
        }
        // Read before the loop but decoded only once a relay is accepted, so a policy with no
        // usable relay never decodes them.
        const std::string credentials = relayCredentials(policy);
        // Every relay carries the same credentials: they are read once, at the first relay.
        std::optional<Common::ProxyUtils::DeobfuscatedCredentials> clear;
        std::vector<Common::PXR::MessageRelay> relays;
        for (const auto& entry : *entries)
        {
            auto relay = relayFromEntry(entry);
            if (!relay)
            {
                continue;
            }
            if (!credentials.empty())
            {
                if (!clear)
                {
                    clear = readCredentials(credentials, "extractMessageRelays");
                    if (!clear)
                    {
                        // Unusable credentials drop every relay, including those already
                        // collected.
                        return {};
                    }
                }
                relay->username = clear->username;
                relay->password = clear->password;
            }
            relays.push_back(std::move(*relay));
        }
        if (relays.empty())
        {
            return relays;
        }

        std::unordered_map<std::string, std::vector<std::size_t>> relaysById;
        for (std::size_t index = 0; index < relays.size(); ++index)
        {
            relaysById[relays[index].id].push_back(index);
        }
        // Same marking as for update caches: every relay with a listed id gets
        // PreferredRelayPriority, and unknown ids are ignored.
        for (const auto& id : preferredIds(policy, "communication_preferredMessageRelays"))
        {
            const auto matching = relaysById.find(id);
            if (matching != relaysById.end())
            {
                for (const auto index : matching->second)
                {
                    relays[index].priority = PreferredRelayPriority;
                }
            }
        }
        // The final order of the relays is left to sortMessageRelays.
        return Common::PXR::MessageRelayUtils::sortMessageRelays(std::move(relays));
    }
} // namespace Common::Policy
