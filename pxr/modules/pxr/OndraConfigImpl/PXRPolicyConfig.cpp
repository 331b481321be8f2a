#include "pxr/OndraConfigImpl/PXRPolicyConfig.h"

#include "pxr/OndraConfigImpl/KeyValueLines.h"
#include "pxr/OndraConfigImpl/Logger.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/IFileSystemException.h"
#include "Common/Logging/LoggingMacros.h"
#include "Common/Obfuscation/IObfuscationException.h"
#include "Common/PXR/MessageRelayUtils.h"
#include "Common/ProxyUtils/ProxyUtils.h"
#include "Common/UtilityImpl/StringUtils.h"

#include <array>
#include <sstream>

namespace pxr::OndraConfigImpl
{
    namespace
    {
        // Every relay line starts with this prefix; the four keys below are completed with the
        // group number, e.g. "message_relay_port2".
        const std::string relayKeyPrefix = "message_relay_";
        const std::string addressKey = "message_relay_address";
        const std::string portKey = "message_relay_port";
        const std::string priorityKey = "message_relay_priority";
        const std::string idKey = "message_relay_id";

        std::string addressAndPort(const Common::PXR::Proxy& proxy)
        {
            return proxy.port.empty() ? proxy.address : proxy.address + ":" + proxy.port;
        }

        bool isDigit(char c)
        {
            return c >= '0' && c <= '9';
        }

        // The first run of digits directly followed by "=" (the group number of a relay key),
        // or nothing.
        std::optional<std::string> relayIndexDigits(const std::string& line)
        {
            std::size_t position = 0;
            while (position < line.size())
            {
                if (!isDigit(line[position]))
                {
                    ++position;
                    continue;
                }
                const std::size_t start = position;
                while (position < line.size() && isDigit(line[position]))
                {
                    ++position;
                }
                if (position < line.size() && line[position] == '=')
                {
                    return line.substr(start, position - start);
                }
            }
            return std::nullopt;
        }
    } // namespace

    // -1 marks a line without a group number; callers test for it before the range check.
    int extractRelayIndex(const std::string& line)
    {
        const auto digits = relayIndexDigits(line);
        if (!digits)
        {
            return -1;
        }
        return Common::StringUtils::stringToInt(*digits).first;
    }

    // The returned key name goes straight into the WARN line when relays are assembled. The
    // priority is not checked because a missing or unparsable priority falls back to 0 there.
    std::string checkMessageRelayStruct(const MessageRelayStruct& group)
    {
        if (group.address.empty())
        {
            return addressKey;
        }
        if (group.id.empty())
        {
            return idKey;
        }
        if (group.port.empty())
        {
            return portKey;
        }
        return "";
    }

    namespace
    {
        // The group number of a relay line, or nothing for a line that has none or whose
        // number cannot index a group (0, or beyond the bound that keeps the table small).
        std::optional<int> usableRelayIndex(const std::string& line, const std::string& path)
        {
            const int number = extractRelayIndex(line);
            if (number == -1)
            {
                return std::nullopt;
            }
            // A number too large for 32 bits converts to 0, which is refused below too.
            if (number < 1 || number > PXRPolicyConfig::maxRelayNumber)
            {
                // relayIndexDigits finds digits again here, since extractRelayIndex did not return
                // -1. The raw digits are logged, so an overflowing number shows as it was written.
                LOGWARN(
                    getOndraConfigImplLogger(),
                    "PXR policy config file " << path << " contains message relay number " << *relayIndexDigits(line)
                                              << ", which is not between 1 and " << PXRPolicyConfig::maxRelayNumber
                                              << ", ignoring the line");
                return std::nullopt;
            }
            return number;
        }

        // Stores the value of the one relay key found in the line into the matching field of the
        // group; a line that names none of the four keys changes nothing.
        void assignMessageRelayField(
            MessageRelayStruct& group, const std::string& line, const std::string& number, const std::string& path)
        {
            if (line.empty())
            {
                return;
            }
            // The first key name contained in the line wins. None of the four names is a substring
            // of another, so at most one can match.
            const std::array<std::pair<const std::string*, std::string*>, 4> fields = { {
                { &addressKey, &group.address },
                { &portKey, &group.port },
                { &priorityKey, &group.priority },
                { &idKey, &group.id },
            } };
            for (const auto& [name, field] : fields)
            {
                if (line.find(*name) != std::string::npos)
                {
                    // The key searched for is the name plus the group number, e.g.
                    // "message_relay_address" + "2". Only this line is handed to the extractor, so
                    // the field comes from this line alone.
                    extractValueFromIniContentWrapper({ line }, *name + number, *field, path);
                    return;
                }
            }
        }

        // Turns the collected groups into relays in group-number order and appends them to relays,
        // which is not emptied first.
        void appendMessageRelaysFromStructToMessageRelays(
            const std::vector<MessageRelayStruct>& groups,
            const std::string& obfuscatedCredentials,
            std::vector<Common::PXR::MessageRelay>& relays)
        {
            for (const auto& group : groups)
            {
                // Gaps left by the resize in load fail here on the address: a file with only group
                // 3 leaves groups 1 and 2 empty, and each of them gives one WARN.
                const std::string missing = checkMessageRelayStruct(group);
                if (!missing.empty())
                {
                    LOGWARN(
                        getOndraConfigImplLogger(),
                        "PXR policy config file contains message relay with " << missing << " missing");
                    continue;
                }
                // A priority that does not convert is replaced by 0, not dropped, so the relay is
                // still added.
                auto [priority, error] = Common::StringUtils::stringToInt(group.priority);
                if (!error.empty())
                {
                    LOGWARN(
                        getOndraConfigImplLogger(),
                        "Priority is pxr_policy.conf could not be converted to integer, defaulting to zero");
                    priority = 0;
                }
                Common::PXR::MessageRelay relay{ group.address, group.port, "", "", priority, group.id };
                if (!obfuscatedCredentials.empty())
                {
                    try
                    {
                        auto credentials = Common::ProxyUtils::deobfuscateProxyCreds(obfuscatedCredentials);
                        if (!credentials.username.empty() && !credentials.password.empty())
                        {
                            relay.username = std::move(credentials.username);
                            relay.password = std::move(credentials.password);
                        }
                    }
                    catch (const Common::Obfuscation::IObfuscationException& e)
                    {
                        LOGERROR(
                            getOndraConfigImplLogger(),
                            "Failed to deobfuscate proxy credentials, not adding them to Message Relay settings: "
                                << e.what_with_location());
                    }
                }
                relays.push_back(std::move(relay));
            }
        }
    } // namespace

    // The path is fixed at construction; save and load both use it.
    PXRPolicyConfig::PXRPolicyConfig() :
        path_(Common::ApplicationConfiguration::applicationPathManager().getPxrPolicyConfigFilePath())
    {
    }

    std::vector<Common::PXR::MessageRelay> PXRPolicyConfig::getMessageRelays()
    {
        // Sorting reassigns the stored list, so a later save numbers the relays in sorted order.
        messageRelays_ = Common::PXR::MessageRelayUtils::sortMessageRelays(std::move(messageRelays_));
        return messageRelays_;
    }

    void PXRPolicyConfig::setPolicyProxy(const Common::PXR::Proxy& proxy)
    {
        obfuscatedCredentials_ = Common::ProxyUtils::obfuscateProxyCreds(proxy.username, proxy.password);
        policyProxy_ = proxy;
    }

    void PXRPolicyConfig::clearPolicyProxy()
    {
        // With both emptied, save writes neither a policy_proxy line nor a credentials line.
        policyProxy_.reset();
        obfuscatedCredentials_.clear();
    }

    void PXRPolicyConfig::save() const
    {
        std::ostringstream content;
        // Numbers follow the current stored order. Two relays give id1, priority1, address1 and
        // port1, then the same four keys with 2, which is what load reads back.
        for (std::size_t index = 0; index < messageRelays_.size(); ++index)
        {
            const auto& relay = messageRelays_[index];
            const std::string number = std::to_string(index + 1);
            writeKeyValueLine(content, relay.id, idKey + number);
            writeKeyValueLine(content, std::to_string(relay.priority), priorityKey + number);
            writeKeyValueLine(content, relay.address, addressKey + number);
            writeKeyValueLine(content, relay.port, portKey + number);
        }
        bool credentialsWritten = false;
        if (policyProxy_)
        {
            writeKeyValueLine(content, addressAndPort(*policyProxy_), "policy_proxy");
            if (!policyProxy_->username.empty() && !policyProxy_->password.empty())
            {
                writeKeyValueLine(
                    content,
                    Common::ProxyUtils::obfuscateProxyCreds(policyProxy_->username, policyProxy_->password),
                    "pxr_policy_proxy_credentials");
                credentialsWritten = true;
            }
        }
        if (!credentialsWritten && !obfuscatedCredentials_.empty())
        {
            writeKeyValueLine(content, obfuscatedCredentials_, "pxr_policy_proxy_credentials");
        }

        try
        {
            // The file is replaced through the temp directory with mode 0640. On failure the ERROR
            // is logged and the DEBUG line is skipped.
            Common::FileSystem::fileSystem()->writeFileAtomically(
                path_,
                Common::FileSystem::FileContent(content.str()),
                Common::ApplicationConfiguration::applicationPathManager().getTempPath(),
                0640);
        }
        catch (const Common::FileSystem::IFileSystemException& e)
        {
            LOGERROR(getOndraConfigImplLogger(), "Failed to write policy config file with error: " << e.what_with_location());
            return;
        }
        LOGDEBUG(getOndraConfigImplLogger(), "Saved PXR Policy Config to " << path_);
    }

    void PXRPolicyConfig::load()
    {
        auto* fileSystem = Common::FileSystem::fileSystem();
        // A missing file is no error and leaves every stored value as it was.
        if (!fileSystem->isFile(path_))
        {
            return;
        }
        std::vector<std::string> lines;
        try
        {
            lines = fileSystem->readLines(path_);
        }
        catch (const Common::FileSystem::IFileSystemException& e)
        {
            LOGERROR(getOndraConfigImplLogger(), "Failed to read pxr policy config file with error: " << e.what_with_location());
            return;
        }

        std::vector<MessageRelayStruct> groups;
        for (const auto& line : lines)
        {
            // Lines without the relay prefix are left to the key lookups further down.
            if (line.compare(0, relayKeyPrefix.size(), relayKeyPrefix) != 0)
            {
                continue;
            }
            const auto number = usableRelayIndex(line, path_);
            if (!number)
            {
                continue;
            }
            // The table grows to the highest number seen, so group N sits at index N-1. The bound
            // in usableRelayIndex keeps this to at most maxRelayNumber groups.
            if (groups.size() < static_cast<std::size_t>(*number))
            {
                groups.resize(static_cast<std::size_t>(*number));
            }
            assignMessageRelayField(groups[static_cast<std::size_t>(*number) - 1], line, std::to_string(*number), path_);
        }

        // Credentials are read before the relays are built because every relay takes them.
        extractValueFromIniContentWrapper(lines, "pxr_policy_proxy_credentials", obfuscatedCredentials_, path_);
        appendMessageRelaysFromStructToMessageRelays(groups, obfuscatedCredentials_, messageRelays_);

        std::string proxyText;
        extractValueFromIniContentWrapper(lines, "policy_proxy", proxyText, path_);
        // When there is no policy_proxy value, or its text is not a proxy, the stored proxy is
        // kept.
        if (proxyText.empty())
        {
            return;
        }
        auto proxy = Common::ProxyUtils::proxyFromString(proxyText);
        if (!proxy)
        {
            return;
        }
        // Without stored credentials the parsed proxy is stored as it is.
        if (obfuscatedCredentials_.empty())
        {
            policyProxy_ = std::move(proxy);
            return;
        }
        try
        {
            auto credentials = Common::ProxyUtils::deobfuscateProxyCreds(obfuscatedCredentials_);
            policyProxy_ = Common::PXR::Proxy{ proxy->address, proxy->port, credentials.username, credentials.password };
        }
        catch (const Common::Obfuscation::IObfuscationException& e)
        {
            LOGERROR(
                getOndraConfigImplLogger(),
                "Failed to deobfuscate proxy credentials while loading policy config with error: " << e.what_with_location());
        }
    }
} // namespace pxr::OndraConfigImpl
