/*
 * Persists PXRConfig as key=value lines. save builds the whole text in memory with
 * writeKeyValueLine, then hands it to an atomic file write. load reads all lines once and passes
 * them to the typed readers; each reader leaves its field alone when the key is absent or its
 * value unusable. The path is fixed at construction, so save and load use the same file. A failed
 * file write returns false; a missing or unreadable file makes load change nothing.
 */
#include "pxr/OndraConfigImpl/PXRConfig.h"

#include "pxr/OndraConfigImpl/KeyValueLines.h"
#include "pxr/OndraConfigImpl/ListText.h"
#include "pxr/OndraConfigImpl/Logger.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/IFileSystemException.h"
#include "Common/Logging/LoggingMacros.h"
#include "Common/UserGroup/TarvexUsers.h"

#include <sstream>

namespace pxr::OndraConfigImpl
{
    namespace
    {
        // Produces exactly the two words the bool reader accepts, so saved flags load back.
        const char* boolText(bool value)
        {
            return value ? "true" : "false";
        }
    } // namespace

    // The path is taken once from the path manager and kept for both save and load.
    PXRConfig::PXRConfig() :
        path_(Common::ApplicationConfiguration::applicationPathManager().getPxrConfigFilePath())
    {
    }

    bool PXRConfig::save() const
    {
        std::ostringstream content;
        // Every line is built before any file access, so a value with a line break throws from
        // writeKeyValueLine and the existing file is not touched.
        writeKeyValueLine(content, pxrOriginUrl_, "PXRORIGINURL");
        writeKeyValueLine(content, pxrPushUrl_, "PXRPUSHURL");
        writeKeyValueLine(content, pxrId_, "PXRID");
        // PXRPassword and current_relay_id keep a line even when empty, the latter written as
        // "None". Other empty texts give no line, so on load those fields keep what they hold.
        writeKeyValueLine(content, pxrPassword_, "PXRPassword");
        writeKeyValueLine(content, deviceId_, "device_id");
        writeKeyValueLine(content, tenantId_, "tenant_id");
        writeKeyValueLine(content, lumorHostId_, "lumor_host_id");
        writeKeyValueLine(content, lumorTenantId_, "lumor_tenant_id");
        writeKeyValueLine(content, ostrelDomainId_, "ostrel_domain_id");
        writeKeyValueLine(content, ostrelAgentId_, "ostrel_agent_id");
        writeKeyValueLine(content, currentRelayId_, "current_relay_id");
        writeKeyValueLine(content, jwtToken_, "jwt_token");
        writeKeyValueLine(content, jwtExpiry_, "jwt_expiry");
        writeKeyValueLine(content, boolText(useDirect_), "use_direct");
        writeKeyValueLine(content, boolText(useSystemProxy_), "use_system_proxy");
        writeKeyValueLine(content, boolText(sendDatafeed_), "send_datafeed");
        writeKeyValueLine(content, boolText(aggressiveMode_), "aggressive_mode");
        // Numbers are written in decimal, and the daily limit is written unsigned; the default 250
        // * 1048576 is written as 262144000.
        writeKeyValueLine(content, std::to_string(commandPollInterval_), "command_poll_interval");
        writeKeyValueLine(content, std::to_string(flagsPollInterval_), "flags_poll_interval");
        writeKeyValueLine(content, std::to_string(pushFallbackInterval_), "push_fallback_interval");
        writeKeyValueLine(content, std::to_string(pushPingTimeoutInterval_), "push_ping_timeout_interval");
        writeKeyValueLine(content, std::to_string(policyPollInterval_), "policy_poll_interval");
        writeKeyValueLine(content, std::to_string(dailyDataLimit_), "daily_data_limit");
        // The lists are joined with ",". An empty list gives no line, and load turns the missing
        // key back into an empty list.
        writeKeyValueLine(content, joinList(products_), "products");
        writeKeyValueLine(content, joinList(features_), "features");

        const std::string text = content.str();
        if (text.empty())
        {
            return true;
        }
        try
        {
            const auto& paths = Common::ApplicationConfiguration::applicationPathManager();
            // Passes the path manager's temp path, mode 0640 and the service user and group to the
            // atomic write.
            Common::FileSystem::fileSystem()->writeFileAtomically(
                path_, Common::FileSystem::FileContent(text), paths.getTempPath(), 0640, tarvex::user, tarvex::group);
        }
        catch (const Common::FileSystem::IFileSystemException& e)
        {
            LOGWARN(getOndraConfigImplLogger(), "Failed to write config file with error: " << e.what_with_location());
            return false;
        }
        return true;
    }

    void PXRConfig::load()
    {
        auto* fileSystem = Common::FileSystem::fileSystem();
        // A missing file is logged as ERROR and changes nothing, so a fresh object keeps its
        // defaults.
        if (!fileSystem->isFile(path_))
        {
            LOGERROR(getOndraConfigImplLogger(), "Config file: " << path_ << " is missing");
            return;
        }
        std::vector<std::string> lines;
        try
        {
            lines = fileSystem->readLines(path_);
        }
        catch (const Common::FileSystem::IFileSystemException& e)
        {
            LOGERROR(
                getOndraConfigImplLogger(),
                "Failed to read from config file " << path_ << " with error: " << e.what_with_location());
            return;
        }

        // For these text fields, a present key stores its value even when empty; an absent key
        // keeps the field.
        extractValueFromIniContentWrapper(lines, "PXRID", pxrId_, path_);
        extractValueFromIniContentWrapper(lines, "PXRPassword", pxrPassword_, path_);
        extractValueFromIniContentWrapper(lines, "device_id", deviceId_, path_);
        extractValueFromIniContentWrapper(lines, "tenant_id", tenantId_, path_);
        extractValueFromIniContentWrapper(lines, "current_relay_id", currentRelayId_, path_);
        extractValueFromIniContentWrapper(lines, "jwt_token", jwtToken_, path_);
        extractValueFromIniContentWrapper(lines, "jwt_expiry", jwtExpiry_, path_);
        extractValueFromIniContentWrapper(lines, "PXRPUSHURL", pxrPushUrl_, path_);
        extractValueFromIniContentWrapper(lines, "PXRORIGINURL", pxrOriginUrl_, path_);
        extractValueFromIniContentWrapper(lines, "lumor_host_id", lumorHostId_, path_);
        extractValueFromIniContentWrapper(lines, "lumor_tenant_id", lumorTenantId_, path_);
        extractValueFromIniContentWrapper(lines, "ostrel_domain_id", ostrelDomainId_, path_);
        extractValueFromIniContentWrapper(lines, "ostrel_agent_id", ostrelAgentId_, path_);

        // A value that is not a number, or equals -1, keeps the current value. For example, "abc"
        // logs a WARN and command_poll_interval stays at 120.
        extractIntValueFromIniContentWrapper(lines, "command_poll_interval", commandPollInterval_, path_);
        extractIntValueFromIniContentWrapper(lines, "flags_poll_interval", flagsPollInterval_, path_);
        extractIntValueFromIniContentWrapper(lines, "push_fallback_interval", pushFallbackInterval_, path_);
        extractIntValueFromIniContentWrapper(lines, "push_ping_timeout_interval", pushPingTimeoutInterval_, path_);
        // The 64-bit field goes through the 32-bit reader, so a file value above 2147483647 is
        // refused and the field keeps its value.
        extractIntValueAsInt64FromIniContentWrapper(lines, "policy_poll_interval", policyPollInterval_, path_);
        // save writes the limit unsigned; older files may hold the signed form of its bits.
        extractUnsignedLongValueFromIniContentWrapper(lines, "daily_data_limit", dailyDataLimit_, path_);

        // products stays empty when the key is absent, and splitList("") is an empty list. The
        // lists are therefore always replaced, and a file without the key clears them.
        std::string products;
        extractValueFromIniContentWrapper(lines, "products", products, path_);
        products_ = splitList(products);
        std::string features;
        extractValueFromIniContentWrapper(lines, "features", features, path_);
        features_ = splitList(features);

        // Only "true" or "false" are accepted; "True" or "1" logs a WARN and keeps the field.
        extractBoolValueFromIniContentWrapper(lines, "use_direct", useDirect_, path_);
        extractBoolValueFromIniContentWrapper(lines, "use_system_proxy", useSystemProxy_, path_);
        extractBoolValueFromIniContentWrapper(lines, "send_datafeed", sendDatafeed_, path_);
        extractBoolValueFromIniContentWrapper(lines, "aggressive_mode", aggressiveMode_, path_);
    }
} // namespace pxr::OndraConfigImpl
