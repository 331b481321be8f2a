#pragma once

#include "Common/PlatformUtils/IPlatformUtils.h"
#include "Common/PlatformUtilsImpl/CloudMetadataEndpoints.h"
#include "Common/PlatformUtilsImpl/PackageLogLocator.h"
#include "Common/Threads/NotifyPipe.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/utsname.h>
#include <vector>

namespace Common::PlatformUtilsImpl
{
    // The host's facts from /etc/os-release (read once, at construction), uname, the
    // network interfaces, the product's own files and the cloud metadata services.
    //
    // Degrading: the host identifier and last logged-in user fall back to "unknown", the
    // address and MAC operations to empty results, the boot time to "0" (each with a log
    // record where something unexpected happened). The uname-based operations throw
    // IPlatformUtilsException when uname fails; getFQDN throws std::runtime_error when the
    // host name cannot be read at all.
    class PlatformUtils : public Common::PlatformUtils::IPlatformUtils
    {
    public:
        // Reads /etc/os-release through the process's file system; an exception of the
        // file system's line reader passes out. The notify pipe lets a waiting
        // package-manager query be abandoned. The metadata services are those of the real
        // clouds unless other endpoints are given.
        explicit PlatformUtils(
            std::shared_ptr<Common::Threads::NotifyPipe> notifyPipe,
            CloudMetadataEndpoints metadataEndpoints = {});

        std::string getHostname() const override;
        std::string getOsId() const override;
        std::string getFQDN() const override;
        std::string getPlatform() const override;
        std::string getVendor(bool lowerCase) const override;
        std::string getArchitecture() const override;
        std::string getOsName() const override;
        std::string getKernelVersion() const override;
        std::string getOsMajorVersion() const override;
        std::string getOsMinorVersion() const override;
        std::string getOsVersion() const override;
        std::optional<std::int64_t> getOsLastUpdated() override;
        std::string getDomainname() const override;
        std::string getStatusIPv4Address(const std::vector<Common::OSUtilities::Interface>& interfaces) const override;
        std::string getStatusIPv6Address(const std::vector<Common::OSUtilities::Interface>& interfaces) const override;
        std::vector<std::string> getIPv4Addresses(
            const std::vector<Common::OSUtilities::Interface>& interfaces) const override;
        std::vector<std::string> getIPv6Addresses(
            const std::vector<Common::OSUtilities::Interface>& interfaces) const override;
        std::string getCloudPlatformMetadata(
            const std::shared_ptr<Common::HttpRequests::IHttpRequester>& requester) override;
        std::vector<std::string> getMacAddresses() const override;
        std::shared_ptr<Common::OSUtilities::ILocalIP> getSharedLocalIP() const override;
        std::string getMachineId() const override;
        std::string getBootTime() const override;
        std::string getLastLoggedInUser() const override;
        std::string readHostIdentifier() const override;

        // The text converted to UTF-8 from the first of UTF-8, EUC-JP, Shift-JIS and SJIS
        // that converts without error; nothing when none does.
        static std::optional<std::string> convertToUtf8(const std::string& text);

    private:
        void readOsRelease();
        static std::string getOsReleaseValue(const std::vector<std::string>& lines, const std::string& key);
        static std::string clipOsReleaseValue(const std::string& value);
        std::string checkHostnameOverrideFileImpl() const;
        static utsname callUname();
        static std::string getSystemHostname();
        static std::int64_t getBootTimeSeconds();
        static std::string parseLastOutput(std::string output);

        static std::string formatMacAddress(const std::array<unsigned char, 6>& bytes);
        static std::vector<std::string> listInterfaceMacAddresses();
        static std::vector<std::string> getSortedMacAddresses();
        static std::string machineIdFilePath();
        static std::string readMachineIdFile();
        static std::string generateMachineId();

        using Requester = std::shared_ptr<Common::HttpRequests::IHttpRequester>;
        std::string getAwsMetadata(const Requester& requester);
        std::string getGoogleMetadata(const Requester& requester);
        std::string getOracleMetadata(const Requester& requester);
        std::string getAzureMetadata(const Requester& requester);
        std::string queryAwsMetadata(const Requester& requester) const;
        std::string queryGoogleMetadata(const Requester& requester) const;
        std::string queryOracleMetadata(const Requester& requester) const;
        std::string queryAzureMetadata(const Requester& requester) const;
        static Common::HttpRequests::RequestConfig createCloudRequestConfig(
            const std::string& url,
            const Common::HttpRequests::Headers& headers);

        std::string vendor = "unknown";
        std::string osName = "unknown";
        std::string osMajorVersion;
        std::string osMinorVersion;
        std::string osVersion = "unknown";
        std::string osId;
        std::optional<std::string> cloudMetadata;
        std::optional<std::string> awsMetadata;
        std::optional<std::string> googleMetadata;
        std::optional<std::string> oracleMetadata;
        std::optional<std::string> azureMetadata;
        std::shared_ptr<Common::Threads::NotifyPipe> notifyPipe;
        PackageLogLocator packageLogLocator;
        std::vector<std::string> loggedOsUpdateErrors;
        CloudMetadataEndpoints metadataEndpoints;
    };
} // namespace Common::PlatformUtilsImpl
