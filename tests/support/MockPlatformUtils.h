/*
 * A gmock mock of IPlatformUtils covering host name, OS, network address, cloud metadata and
 * machine identity getters. Each method keeps the interface's constness so it overrides. The
 * Interfaces and Requester aliases shorten the parameter types. Under NiceMock, any getter without
 * an expectation returns gmock's default value for its type: an empty string, an empty vector,
 * nullopt or a null shared_ptr.
 */
#pragma once

#include "Common/PlatformUtils/IPlatformUtils.h"

#include <gmock/gmock.h>

namespace TestSupport
{
    // gmock stand-in for Common::PlatformUtils::IPlatformUtils, for code that reads host facts
    // (the repository's platform filter, the computer-status document) without touching the
    // real host or any metadata service. Use NiceMock<> when only a few getters matter.
    class MockPlatformUtils : public Common::PlatformUtils::IPlatformUtils
    {
    public:
        using Interfaces = std::vector<Common::OSUtilities::Interface>;
        using Requester = std::shared_ptr<Common::HttpRequests::IHttpRequester>;

        MOCK_METHOD(std::string, getHostname, (), (const, override));
        MOCK_METHOD(std::string, getOsId, (), (const, override));
        MOCK_METHOD(std::string, getFQDN, (), (const, override));
        MOCK_METHOD(std::string, getPlatform, (), (const, override));
        MOCK_METHOD(std::string, getVendor, (bool lowerCase), (const, override));
        MOCK_METHOD(std::string, getArchitecture, (), (const, override));
        MOCK_METHOD(std::string, getOsName, (), (const, override));
        MOCK_METHOD(std::string, getKernelVersion, (), (const, override));
        MOCK_METHOD(std::string, getOsMajorVersion, (), (const, override));
        MOCK_METHOD(std::string, getOsMinorVersion, (), (const, override));
        MOCK_METHOD(std::string, getOsVersion, (), (const, override));
        // Declared without const, like getCloudPlatformMetadata; these are the only two such
        // methods here, mirroring the interface.
        MOCK_METHOD(std::optional<std::int64_t>, getOsLastUpdated, (), (override));
        MOCK_METHOD(std::string, getDomainname, (), (const, override));
        // The interface list is passed in, so expectations can match the exact list the code under
        // test supplies.
        MOCK_METHOD(std::string, getStatusIPv4Address, (const Interfaces& interfaces), (const, override));
        MOCK_METHOD(std::string, getStatusIPv6Address, (const Interfaces& interfaces), (const, override));
        MOCK_METHOD(std::vector<std::string>, getIPv4Addresses, (const Interfaces& interfaces), (const, override));
        MOCK_METHOD(std::vector<std::string>, getIPv6Addresses, (const Interfaces& interfaces), (const, override));
        // The requester arrives as a shared_ptr, so a test can check which requester was handed
        // over or return fixed metadata text.
        MOCK_METHOD(std::string, getCloudPlatformMetadata, (const Requester& requester), (override));
        MOCK_METHOD(std::vector<std::string>, getMacAddresses, (), (const, override));
        // Without an expectation this returns a null shared_ptr, which code under test would then
        // dereference.
        MOCK_METHOD(std::shared_ptr<Common::OSUtilities::ILocalIP>, getSharedLocalIP, (), (const, override));
        MOCK_METHOD(std::string, getMachineId, (), (const, override));
        MOCK_METHOD(std::string, getBootTime, (), (const, override));
        MOCK_METHOD(std::string, getLastLoggedInUser, (), (const, override));
        MOCK_METHOD(std::string, readHostIdentifier, (), (const, override));
    };
} // namespace TestSupport
