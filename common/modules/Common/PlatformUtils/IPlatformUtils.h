#pragma once

#include "Common/HttpRequests/IHttpRequester.h"
#include "Common/OSUtilities/ILocalIP.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Common::PlatformUtils
{
    // Facts about the host for the repository's platform filter and the computer-status
    // document. The order of the operations is the order of their slots: keep it.
    //
    // Texts fall back to "unknown" or "" where a fact cannot be found (see the
    // implementation's header for which operation degrades how); the uname-based operations
    // throw IPlatformUtilsException when uname fails.
    class IPlatformUtils
    {
    public:
        virtual ~IPlatformUtils() = default;

        // Override file's host name when it holds one, else the uname node name cut at its
        // first '.'.
        virtual std::string getHostname() const = 0;
        // ID of /etc/os-release; "" when absent.
        virtual std::string getOsId() const = 0;
        // Canonical (dotted) name of the host; see the implementation for the fall-backs.
        virtual std::string getFQDN() const = 0;
        // uname system name in lower case ("linux").
        virtual std::string getPlatform() const = 0;
        // NAME of /etc/os-release ("unknown" when absent), lower-cased when asked.
        virtual std::string getVendor(bool lowerCase) const = 0;
        // uname machine ("x86_64").
        virtual std::string getArchitecture() const = 0;
        // PRETTY_NAME of /etc/os-release; "unknown" when absent.
        virtual std::string getOsName() const = 0;
        // uname release.
        virtual std::string getKernelVersion() const = 0;
        // VERSION_ID up to its first '.'; "" when absent.
        virtual std::string getOsMajorVersion() const = 0;
        // VERSION_ID between its first and second '.'; "" when there is none.
        virtual std::string getOsMinorVersion() const = 0;
        // VERSION of /etc/os-release; "unknown" when absent.
        virtual std::string getOsVersion() const = 0;
        // When software was last installed or updated (seconds since the epoch); nothing
        // when that cannot be told.
        virtual std::optional<std::int64_t> getOsLastUpdated() = 0;
        // Always "UNKNOWN".
        virtual std::string getDomainname() const = 0;
        // First IPv4 / IPv6 address of the interface list, or "".
        virtual std::string getStatusIPv4Address(const std::vector<Common::OSUtilities::Interface>& interfaces) const = 0;
        virtual std::string getStatusIPv6Address(const std::vector<Common::OSUtilities::Interface>& interfaces) const = 0;
        // Every IPv4 address of the list, in list order.
        virtual std::vector<std::string> getIPv4Addresses(
            const std::vector<Common::OSUtilities::Interface>& interfaces) const = 0;
        // Every IPv6 address of the list, in list order, without its "%scope" suffix.
        virtual std::vector<std::string> getIPv6Addresses(
            const std::vector<Common::OSUtilities::Interface>& interfaces) const = 0;
        // XML fragment identifying the cloud instance the host runs on, "" outside the
        // supported clouds. Each metadata service is asked at most once per object.
        virtual std::string getCloudPlatformMetadata(
            const std::shared_ptr<Common::HttpRequests::IHttpRequester>& requester) = 0;
        // MAC addresses of the non-loopback interfaces ("00:1a:2b:3c:4d:5e"), sorted, each
        // once; empty on any error.
        virtual std::vector<std::string> getMacAddresses() const = 0;
        // The support library's local-IP object, whose interface list the address
        // operations above take.
        virtual std::shared_ptr<Common::OSUtilities::ILocalIP> getSharedLocalIP() const = 0;
        // Machine id of the installation (its machine id file, or one derived from the MAC
        // addresses when that file cannot be read); "" when there is no such file.
        virtual std::string getMachineId() const = 0;
        // Boot time in seconds since the epoch, as decimal text; "0" when unknown.
        virtual std::string getBootTime() const = 0;
        // User of the newest login record; "unknown" when none can be found.
        virtual std::string getLastLoggedInUser() const = 0;
        // Content of the product's host identifier file without line feeds; "unknown" when
        // it cannot be read.
        virtual std::string readHostIdentifier() const = 0;
    };

    using IPlatformUtilsPtr = std::shared_ptr<IPlatformUtils>;
} // namespace Common::PlatformUtils
