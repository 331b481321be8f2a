/*
 * Builds the computer-status XML document describing this machine from platform queries plus
 * either configuration options or explicit device values. Each getStatusXml variant and
 * getMigrationStatusXml picks a software version and a generator of optional values, then hands
 * both to buildDocument. buildDocument writes the header, the common computer status, those
 * optional values, cloud platform metadata and POSIX platform details in that fixed order. Values
 * are escaped inside element; product and group names from options or the install file are also
 * screened by isXmlSafe and dropped when rejected. Overloads that rely on the stored requester
 * throw std::logic_error when it is null.
 */
#include "cpxrrouter/AgentAdapter.h"

#include "cpxrrouter/XmlText.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/PathUtils.h"
#include "Common/Logging/LoggingMacros.h"
#include "Common/UtilityImpl/StringUtils.h"
#include "Common/UtilityImpl/TimeUtils.h"
#include "Common/XmlUtilities/Validation.h"

#include <chrono>
#include <fstream>
#include <stdexcept>

namespace PXR
{
    namespace
    {
        // Written as the xmlns:ns value of the root element.
        constexpr const char* NamespaceUri = "http://www.tarvex.com/xml/pxr/computerStatus";
        // Migration documents always carry this version, whatever the options say.
        constexpr const char* MigrationVersion = "1.5.0";
        // Byte limit for osName, applied in getPlatformDetails.
        constexpr std::size_t MaxOsNameBytes = 255;

        // The "pxr" logger, fetched once on first use.
        log4cplus::Logger& getAdapterLogger()
        {
            static log4cplus::Logger logger = Common::Logging::getLogger("pxr");
            return logger;
        }

        // Only the value is escaped; the name is written raw, so callers pass fixed element names
        // only.
        void element(std::ostream& out, const std::string& name, const std::string& value)
        {
            out << '<' << name << '>' << escapeXmlText(value) << "</" << name << '>';
        }

        // Keeps the text before the first dot: "web01.corp.local" gives "web01". With no dot, find
        // returns npos and the whole name stays.
        std::string shortName(const std::string& hostname) { return hostname.substr(0, hostname.find('.')); }

        bool isXmlSafe(const std::string& text)
        {
            return Common::XmlUtilities::Validation::stringWillNotBreakXmlParsing(text);
        }

        // Returns a pointer rather than a copy, so an absent key (nullptr) differs from an empty
        // value. The pointer refers into options and lives as long as that map.
        const std::string* findOption(const std::map<std::string, std::string>& options, const std::string& key)
        {
            const auto found = options.find(key);
            return found == options.end() ? nullptr : &found->second;
        }

        void writeProductsToInstall(std::ostream& out, const std::string& value)
        {
            // All spaces are removed first, so " a , b " lists products "a" and "b", and " none "
            // counts as "none".
            const std::string products = Common::StringUtils::replaceAll(value, " ", "");
            out << "<productsToInstall>";
            // "none" still writes an empty productsToInstall element rather than omitting it.
            if (products != "none")
            {
                for (const auto& product : Common::StringUtils::splitString(products, ",", 0))
                {
                    // Empty items, such as those from "a,,b" or a trailing comma, fall into the
                    // warning branch like unsafe ones and are left out.
                    if (!product.empty() && isXmlSafe(product))
                    {
                        element(out, "product", product);
                    }
                    else
                    {
                        LOGWARN(
                            getAdapterLogger(),
                            "Product string: " << product << " is not safe to use as part xml request body");
                    }
                }
            }
            out << "</productsToInstall>";
        }

        // The "--group=" lines of the installation's options file, in file order.
        void writeGroupsFromInstallOptions(std::ostream& out)
        {
            // The file is read afresh on each call; a missing or unreadable file writes no groups.
            const std::string path = Common::FileSystem::join(
                Common::ApplicationConfiguration::applicationPathManager().getInstallPath(), "base/etc/install_options");
            std::ifstream file(path);
            const std::string prefix = "--group=";
            std::string line;
            while (file && std::getline(file, line))
            {
                // compare on a line shorter than the prefix compares unequal, so short lines are
                // simply skipped.
                if (line.compare(0, prefix.size(), prefix) == 0)
                {
                    const std::string group = line.substr(prefix.size());
                    // Groups rejected by isXmlSafe are dropped without a log line, unlike rejected
                    // products.
                    if (isXmlSafe(group))
                    {
                        element(out, "deviceGroup", group);
                    }
                }
            }
        }
    } // namespace

    // requester_ may be null here; it is checked only by the methods that use it.
    AgentAdapter::AgentAdapter(
        std::shared_ptr<Common::PlatformUtils::IPlatformUtils> platform,
        std::shared_ptr<Common::HttpRequests::IHttpRequester> requester) :
        platform_(std::move(platform)), requester_(std::move(requester))
    {
    }

    std::string AgentAdapter::getStatusXml(const std::map<std::string, std::string>& options) const
    {
        // Checked before delegating, because the overload below forwards requester_ as it is.
        if (!requester_)
        {
            throw std::logic_error("No HttpRequester provided!");
        }
        return getStatusXml(options, requester_);
    }

    // Takes the requester explicitly, so callers can supply one other than the stored requester;
    // the version comes from the "versionNumber" option and is empty when missing.
    std::string AgentAdapter::getStatusXml(
        const std::map<std::string, std::string>& options,
        std::shared_ptr<Common::HttpRequests::IHttpRequester> requester) const
    {
        const std::string* version = findOption(options, "versionNumber");
        // The lambda captures options by reference; buildDocument calls it before returning, while
        // options is still alive.
        return buildDocument(
            version ? *version : std::string(), [this, &options] { return getOptionalStatusValues(options); }, requester);
    }

    std::string AgentAdapter::getStatusXml(
        const std::string& version,
        const std::vector<std::string>& products,
        const std::string& deviceId,
        const std::string& tenantId) const
    {
        if (!requester_)
        {
            throw std::logic_error("No HttpRequester provided!");
        }
        // Same header and platform parts as the options path, but the optional part comes from the
        // explicit arguments.
        return buildDocument(
            version, [&] { return getExplicitStatusValues(products, deviceId, tenantId); }, requester_);
    }

    std::string AgentAdapter::getMigrationStatusXml(
        const std::string& deviceId,
        const std::string& tenantId,
        const std::vector<std::string>& products) const
    {
        if (!requester_)
        {
            throw std::logic_error("No HttpRequester provided for getMigrationStatusXml!");
        }
        // Uses the fixed migration version instead of any caller-supplied one.
        return buildDocument(
            MigrationVersion, [&] { return getExplicitStatusValues(products, deviceId, tenantId); }, requester_);
    }

    std::string AgentAdapter::buildDocument(
        const std::string& version,
        const std::function<std::string()>& optionalValues,
        const std::shared_ptr<Common::HttpRequests::IHttpRequester>& requester) const
    {
        std::ostringstream header;
        // The timestamp has millisecond granularity, and both attribute values are escaped for
        // attribute context.
        header << R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
               << R"(<ns:computerStatus xmlns:ns=")" << NamespaceUri << R"(">)"
               << R"(<meta protocolVersion="1.0" timestamp=")"
               << escapeXmlAttribute(Common::UtilityImpl::TimeUtils::MessageTimeStamp(
                      std::chrono::system_clock::now(), Common::UtilityImpl::Granularity::milliseconds))
               << R"(" softwareVersion=")" << escapeXmlAttribute(version) << R"(" />)";

        std::string document = header.str();
        document += "<commonComputerStatus>";
        // Inside commonComputerStatus, the fixed computer fields come first, then the optional
        // values the lambda produces.
        document += getComputerStatus();
        document += optionalValues();
        document += "</commonComputerStatus>";
        // A ready XML element built by the platform object.
        document += platform_->getCloudPlatformMetadata(requester);
        // Platform details follow the cloud metadata, outside commonComputerStatus.
        document += getPlatformDetails();
        document += "</ns:computerStatus>";
        return document;
    }

    std::string AgentAdapter::getComputerStatus() const
    {
        // Interfaces are read once and passed to all four address queries, so the primary and
        // listed addresses come from the same snapshot.
        const auto interfaces = platform_->getSharedLocalIP()->getLocalIPs();
        const std::string host = shortName(platform_->getHostname());

        std::ostringstream out;
        element(out, "domainName", platform_->getDomainname());
        element(out, "computerName", host);
        out << "<computerDescription></computerDescription>";
        out << "<isServer>true</isServer>";
        element(out, "operatingSystem", platform_->getPlatform());
        // The logged-on user is always root at the short host name, e.g. "root@web01".
        element(out, "lastLoggedOnUser", "root@" + host);
        element(out, "ipv4", platform_->getStatusIPv4Address(interfaces));
        element(out, "ipv6", platform_->getStatusIPv6Address(interfaces));
        element(out, "fqdn", platform_->getFQDN());
        element(out, "processorArchitecture", platform_->getArchitecture());

        const auto ipv6 = platform_->getIPv6Addresses(interfaces);
        const auto ipv4 = platform_->getIPv4Addresses(interfaces);
        // The ipAddresses wrapper appears only when at least one address exists, with all IPv4
        // entries before IPv6.
        if (!ipv4.empty() || !ipv6.empty())
        {
            out << "<ipAddresses>";
            for (const auto& address : ipv4)
            {
                element(out, "ipv4", address);
            }
            for (const auto& address : ipv6)
            {
                element(out, "ipv6", address);
            }
            out << "</ipAddresses>";
        }
        const auto macs = platform_->getMacAddresses();
        // macAddresses is likewise omitted when there are none.
        if (!macs.empty())
        {
            out << "<macAddresses>";
            for (const auto& mac : macs)
            {
                element(out, "macAddress", mac);
            }
            out << "</macAddresses>";
        }
        return out.str();
    }

    std::string AgentAdapter::getOptionalStatusValues(const std::map<std::string, std::string>& options) const
    {
        std::ostringstream out;
        // Output order is productsToInstall, deviceId, tenantId, thirdParty, deviceGroup; each
        // appears only when its option key is present, even with an empty value.
        if (const auto* products = findOption(options, "products"))
        {
            writeProductsToInstall(out, *products);
        }
        if (const auto* deviceId = findOption(options, "device_id"))
        {
            element(out, "deviceId", *deviceId);
        }
        if (const auto* tenantId = findOption(options, "tenant_id"))
        {
            element(out, "tenantId", *tenantId);
        }

        std::ostringstream thirdParty;
        // The table fixes the element order, independent of the map's key order.
        for (const auto& [key, name] : std::vector<std::pair<std::string, std::string>>{
                 { "lumor_tenant_id", "lumorTenantId" },
                 { "lumor_host_id", "lumorHostId" },
                 { "ostrel_domain_id", "ostrelDomainId" },
                 { "ostrel_agent_id", "ostrelAgentId" } })
        {
            if (const auto* value = findOption(options, key))
            {
                element(thirdParty, name, *value);
            }
        }
        // The thirdParty wrapper is written only when at least one of the four keys exists.
        if (!thirdParty.str().empty())
        {
            out << "<thirdParty>" << thirdParty.str() << "</thirdParty>";
        }

        // An ondraGroup option overrides the install-options file entirely: if it fails isXmlSafe,
        // no group is written and the file is not read.
        if (const auto* group = findOption(options, "ondraGroup"))
        {
            if (isXmlSafe(*group))
            {
                element(out, "deviceGroup", *group);
            }
        }
        else
        {
            writeGroupsFromInstallOptions(out);
        }
        return out.str();
    }

    // Unlike the options path, empty device and tenant ids are omitted. The products element is
    // always written, as "<products></products>" for an empty list, and its entries are escaped
    // but not screened by isXmlSafe.
    std::string AgentAdapter::getExplicitStatusValues(
        const std::vector<std::string>& products,
        const std::string& deviceId,
        const std::string& tenantId)
    {
        std::ostringstream out;
        if (!deviceId.empty())
        {
            element(out, "deviceId", deviceId);
        }
        if (!tenantId.empty())
        {
            element(out, "tenantId", tenantId);
        }
        out << "<products>";
        for (const auto& product : products)
        {
            element(out, "product", product);
        }
        out << "</products>";
        return out.str();
    }

    std::string AgentAdapter::getPlatformDetails() const
    {
        // The OS name passes through cutAtUtf8Boundary with the MaxOsNameBytes limit before
        // escaping.
        const std::string osName = cutAtUtf8Boundary(platform_->getOsName(), MaxOsNameBytes);
        std::ostringstream out;
        out << "<posixPlatformDetails>";
        out << "<productType>wdrx</productType>";
        element(out, "platform", platform_->getPlatform());
        element(out, "vendor", platform_->getVendor(true));
        // Here isServer is written as 1, while the common status writes true.
        out << "<isServer>1</isServer>";
        element(out, "osName", osName);
        element(out, "kernelVersion", platform_->getKernelVersion());
        element(out, "osMajorVersion", platform_->getOsMajorVersion());
        element(out, "osMinorVersion", platform_->getOsMinorVersion());
        out << "</posixPlatformDetails>";
        return out.str();
    }
} // namespace PXR
