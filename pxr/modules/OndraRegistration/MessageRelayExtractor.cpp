/*
 * Turns the message-relay option text into relay records, one per well-formed entry, each carrying
 * the caller's proxy credentials. Malformed entries are logged and dropped, so parsing never fails
 * as a whole.
 */
#include "OndraRegistration/MessageRelayExtractor.h"

#include "OndraRegistration/RegisterOndraLogger.h"

#include "Common/Logging/LoggingMacros.h"
#include "Common/UtilityImpl/StringUtils.h"

namespace OndraRegistration
{
    std::vector<Common::PXR::MessageRelay> extractMessageRelays(
        const std::string& optionValue,
        const std::string& proxyUsername,
        const std::string& proxyPassword)
    {
        std::vector<Common::PXR::MessageRelay> relays;
        // A trailing or doubled ";" yields empty pieces, which are skipped below without a
        // warning.
        for (const auto& entry : Common::StringUtils::splitString(optionValue, ";"))
        {
            if (entry.empty())
            {
                continue;
            }
            const auto fields = Common::StringUtils::splitString(entry, ",");
            // Exactly three comma fields are required: "r1:8190,2,x" passes, while "r1:8190,2" or
            // an extra comma is rejected before anything else is checked.
            if (fields.size() != 3)
            {
                LOGWARN(getRegisterOndraLogger(),
                        "Ignoring message relay '" << entry
                                                   << "' as it does not follow the <address:port,priority,id> format.");
                continue;
            }
            // The second value is an error text; empty means fields[1] parsed, so "2" gives
            // priority 2.
            const auto [priority, priorityError] = Common::StringUtils::stringToInt(fields[1]);
            if (!priorityError.empty())
            {
                LOGWARN(getRegisterOndraLogger(), "Ignoring message relay '" << entry << "' as it has non-integer priority.");
                continue;
            }
            const auto addressAndPort = Common::StringUtils::splitString(fields[0], ":");
            // The address must split on ":" into exactly a host and a port; a bare host fails
            // here.
            if (addressAndPort.size() != 2)
            {
                LOGWARN(getRegisterOndraLogger(), "Ignoring message relay '" << entry << "' as its address has wrong format.");
                continue;
            }
            // "r1:8190,2,x" becomes host "r1", port "8190", the proxy credentials, priority 2 and
            // id "x"; the port and id stay text.
            relays.push_back(Common::PXR::MessageRelay{
                addressAndPort[0], addressAndPort[1], proxyUsername, proxyPassword, priority, fields[2] });
        }
        return relays;
    }
} // namespace OndraRegistration
