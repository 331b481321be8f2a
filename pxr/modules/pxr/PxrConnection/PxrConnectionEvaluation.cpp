/*
 * Chooses the route to the management service. Each candidate route is made current and probed
 * with one connectivity GET, and it is kept when the probe succeeds. evaluateConnectionMethods
 * runs the stages in a fixed order, stops at the first success and records it in the current proxy
 * file. A stage that fails restores the method that was current before it. The candidate lists
 * hold no equal records, the relay list is re-sorted on every insertion, and every probe applies
 * the cookie rule, so a failed candidate clears the stored cookies.
 */
#include "pxr/PxrConnection/PxrConnection.h"
#include "pxr/PxrConnection/PxrConnectionLoggers.h"

#include "Common/Logging/LoggingMacros.h"
#include "Common/PXR/AddressAndPort.h"
#include "Common/PXR/MessageRelayUtils.h"
#include "Common/ProxyUtils/CurrentProxy.h"

#include <algorithm>

namespace pxr::PxrConnection
{
    namespace
    {
        // The connectivity check is the one request with a shorter time-out, so that an
        // unreachable candidate holds up the evaluation only briefly.
        constexpr long ConnectivityCheckTimeout = 30;

        std::string describe(const Common::PXR::ConnectionMethod& method)
        {
            if (method.type == Common::PXR::ConnectionMethod::PROXY && method.proxy)
            {
                return "Proxy (" + method.proxy->address + ":" + method.proxy->port + ")";
            }
            if (method.type == Common::PXR::ConnectionMethod::MESSAGE_RELAY && method.messageRelay)
            {
                return "Message Relay (" + method.messageRelay->address + ":" + method.messageRelay->port + ")";
            }
            return "Direct";
        }
    } // namespace

    void PxrConnection::addProxy(const Common::PXR::Proxy& proxy)
    {
        // Linear search with isSameProxy; a duplicate leaves the list unchanged, so adding the
        // same record again does nothing.
        const bool listed = std::any_of(
            proxies_.begin(), proxies_.end(), [&proxy](const auto& other) { return isSameProxy(proxy, other); });
        if (!listed)
        {
            proxies_.push_back(proxy);
        }
    }

    void PxrConnection::addMessageRelay(const Common::PXR::MessageRelay& relay)
    {
        const bool listed = std::any_of(messageRelays_.begin(), messageRelays_.end(), [&relay](const auto& other) {
            return isSameMessageRelay(relay, other);
        });
        if (!listed)
        {
            messageRelays_.push_back(relay);
        }
        // Runs on every call, duplicate or not, so the order of insertion never decides which
        // relay tryMessageRelays probes first.
        messageRelays_ = Common::PXR::MessageRelayUtils::sortMessageRelays(std::move(messageRelays_));
    }

    void PxrConnection::addMessageRelaysFromOptions(ConfigOptions& options)
    {
        // Each relay goes through addMessageRelay, so relays equal to ones already listed are
        // dropped and the list ends up sorted.
        for (const auto& relay : options.messageRelays)
        {
            addMessageRelay(relay);
        }
    }

    void PxrConnection::resetCurrentConnectionMethod()
    {
        currentConnectionMethod_ = Common::PXR::ConnectionMethod::direct();
    }

    void PxrConnection::setCurrentProxy(const Common::PXR::Proxy& proxy)
    {
        currentConnectionMethod_ = Common::PXR::ConnectionMethod::viaProxy(proxy);
    }

    void PxrConnection::setCurrentMessageRelay(const Common::PXR::MessageRelay& relay)
    {
        currentConnectionMethod_ = Common::PXR::ConnectionMethod::viaMessageRelay(relay);
    }

    Common::PXR::ConnectionMethod PxrConnection::getCurrentConnectionMethod() const
    {
        return currentConnectionMethod_;
    }

    // Sends the probe straight to the requester instead of through doRequest, so it leaves no
    // ENVELOPE record. It still applies the current route and the CA file, and that is how a
    // candidate made current just before is actually tested.
    bool PxrConnection::checkConnectivity()
    {
        RequestConfig config;
        config.url = v3BaseUrl_ + "/pxr/v3";
        config.headers = Headers{ { "User-Agent", getUserAgent() } };
        config.timeout = ConnectivityCheckTimeout;
        // Only whether an answer comes counts; its body is never kept.
        config.keepBody = false;
        applyConnectionMethod(config);
        applyCertPath(config);

        Response response = requester_->get(config);
        // No answer at all is logged at debug level and a non-200 answer at error level; both
        // clear the stored cookies.
        if (response.errorCode != 0)
        {
            LOGDEBUG(getPxrConnectionLogger(), "Failed to connect while evaluating connection: " << response.error);
            clearCookies();
            return false;
        }
        if (response.status != 200)
        {
            LOGERROR(
                getPxrConnectionLogger(), "Did not get HTTP OK while evaluating connection, got: " << response.status);
            clearCookies();
            return false;
        }
        // Only a 200 reply merges its cookies, so cookies set through a working route carry on
        // into later requests.
        mergeCookies(response);
        return true;
    }

    // Works for any candidate type that PxrUtils::getAddressAndPort accepts; makeCurrent installs
    // each candidate before its probe.
    template <typename Candidate, typename MakeCurrent>
    bool PxrConnection::tryCandidates(
        const std::vector<Candidate>& candidates,
        MakeCurrent makeCurrent,
        const char* noneText,
        const char* kind)
    {
        if (candidates.empty())
        {
            LOGINFO(getPxrConnectionLogger(), noneText);
            return false;
        }
        // Saved once before the loop, not for each candidate. After every candidate fails, the
        // route goes back to what it was on entry, not to the last one tried.
        const auto saved = currentConnectionMethod_;
        for (const auto& candidate : candidates)
        {
            const std::string address = PxrUtils::getAddressAndPort(candidate);
            LOGINFO(getPxrConnectionLogger(), "Trying " << kind << ": " << address);
            makeCurrent(candidate);
            if (checkConnectivity())
            {
                LOGINFO(getPxrConnectionLogger(), "Successful connection via " << kind << ": " << address);
                // The working candidate stays current and the rest of the list is not probed.
                return true;
            }
            LOGINFO(getPxrConnectionLogger(), "Failed to connect via " << kind << ": " << address);
        }
        currentConnectionMethod_ = saved;
        return false;
    }

    bool PxrConnection::tryMessageRelays()
    {
        // Relays are probed in the list's sorted order.
        return tryCandidates(
            messageRelays_,
            [this](const Common::PXR::MessageRelay& relay) { setCurrentMessageRelay(relay); },
            "There are no Message Relays to try",
            "Message Relay");
    }

    bool PxrConnection::tryProxies()
    {
        // The kind text is lower-case here, giving log lines such as "Trying proxy: host:port".
        return tryCandidates(
            proxies_,
            [this](const Common::PXR::Proxy& proxy) { setCurrentProxy(proxy); },
            "There are no Proxies to try",
            "proxy");
    }

    bool PxrConnection::tryInstallerProxy()
    {
        const auto saved = currentConnectionMethod_;
        // When no install-time proxy is recorded, the stage returns false without logging and
        // before touching the route.
        const auto proxy = Common::ProxyUtils::readInstallerProxy();
        if (!proxy)
        {
            return false;
        }
        LOGINFO(getPxrConnectionLogger(), "Trying via install time proxy: " << proxy->address);
        setCurrentProxy(*proxy);
        if (checkConnectivity())
        {
            LOGINFO(getPxrConnectionLogger(), "Successful connection via install time proxy: " << proxy->address);
            return true;
        }
        LOGINFO(getPxrConnectionLogger(), "Failed to connect via install time proxy: " << proxy->address);
        currentConnectionMethod_ = saved;
        return false;
    }

    bool PxrConnection::tryDirect()
    {
        // With direct use disabled the stage is skipped and the route is left as it was.
        if (!useDirect_)
        {
            LOGINFO(getPxrConnectionLogger(), "The useDirect option is false, not trying direct connection");
            return false;
        }
        const auto saved = currentConnectionMethod_;
        LOGINFO(getPxrConnectionLogger(), "Trying direct connection");
        resetCurrentConnectionMethod();
        if (checkConnectivity())
        {
            LOGINFO(getPxrConnectionLogger(), "Successful direct connection");
            return true;
        }
        currentConnectionMethod_ = saved;
        LOGINFO(getPxrConnectionLogger(), "Failed to connect directly");
        return false;
    }

    bool PxrConnection::tryCurrentProxy()
    {
        // Probes the stored current method as the last resort. A failed read or a stored direct
        // method ends the stage with false, because direct has its own stage.
        auto stored = Common::ProxyUtils::getCurrentProductConnectionMethod();
        // A proxy or relay method without its record counts as no stored method.
        const bool usable =
            stored.isOk() &&
            ((stored.value().type == Common::PXR::ConnectionMethod::PROXY && stored.value().proxy) ||
             (stored.value().type == Common::PXR::ConnectionMethod::MESSAGE_RELAY && stored.value().messageRelay));
        if (!usable)
        {
            LOGDEBUG(getPxrConnectionLogger(), "No other connection candidate in stored current connection method");
            return false;
        }
        // The record for the chosen type is known to be present here, so the dereferences below
        // hold.
        const auto method = std::move(stored).value();
        const auto saved = currentConnectionMethod_;
        if (method.type == Common::PXR::ConnectionMethod::MESSAGE_RELAY)
        {
            LOGINFO(getPxrConnectionLogger(), "Trying Message Relay from stored current connection method");
            setCurrentMessageRelay(*method.messageRelay);
        }
        else
        {
            LOGINFO(getPxrConnectionLogger(), "Trying proxy from stored current connection method");
            setCurrentProxy(*method.proxy);
        }
        if (checkConnectivity())
        {
            return true;
        }
        currentConnectionMethod_ = saved;
        return false;
    }

    bool PxrConnection::evaluateConnectionMethods()
    {
        LOGINFO(getPxrConnectionLogger(), "Evaluating connection methods");
        // The || chain short-circuits: the stages run in this order and stop at the first that
        // returns true. For example, with one working relay no proxy is ever probed.
        const bool connected =
            tryMessageRelays() || tryProxies() || tryInstallerProxy() || tryDirect() || tryCurrentProxy();
        if (!connected)
        {
            LOGWARN(getPxrConnectionLogger(), "Cannot connect to Tarvex Ondra");
            return false;
        }
        LOGINFO(getPxrConnectionLogger(), "Connection method: " << describe(currentConnectionMethod_));
        // Written only after a success, so a failed evaluation leaves the file as it was.
        Common::ProxyUtils::writeCurrentProxyFile(currentConnectionMethod_);
        return true;
    }
} // namespace pxr::PxrConnection
