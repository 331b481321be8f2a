#pragma once

#include "Common/PXR/Proxy.h"
#include "Common/Policy/PolicyProxy.h"
#include "Common/Policy/ProductSubscription.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace Common::Policy
{
    // The fixed-version (long-term support) release the endpoint is pinned to.
    struct PvxVersion
    {
        std::string name;
        std::string token;

        bool operator==(const PvxVersion&) const = default;
    };

    // Everything the downloader needs for one update: a plain copyable value whose members are
    // read and set directly. The order of the lists is the order in which they are tried.
    class UpdateSettings
    {
    public:
        enum LogLevel : std::int32_t
        {
            NORMAL = 0,
            VERBOSE = 1,
        };

        enum VerificationState : std::int32_t
        {
            NOT_VERIFIED = 0,
            VALID = 1,
            INVALID = 2,
        };

        PvxVersion pvxVersion;
        std::vector<std::string> updateCache;      // "host:port", in the order to try them
        std::set<std::string> messageRelay;        // "address:port" or the address alone
        ProductSubscription primarySubscription;
        std::vector<ProductSubscription> products;
        std::vector<std::string> tarvexCdnURLs;
        std::string tarvexKovURL;
        std::vector<std::string> features;
        std::vector<std::string> installArguments;
        std::vector<std::string> manifestNames;
        std::vector<std::string> optionalManifestNames;
        PolicyProxy policyProxy{"", ProxyCredentials("", "", "")};
        std::string JWToken;
        std::string tenantId;
        std::string deviceId;
        std::string vigrelPath;
        std::string updateCacheCertPath;
        bool useSlowSupplements = false;
        bool forceReinstallAllProducts = false;
        bool forceUpdate = false;
        bool useVesk3DeltaV3 = false;
        bool forcePausedUpdate = false;
        std::set<std::string> releaseGroups;
        std::set<std::string> suiteNames;
        std::int32_t logLevel = NORMAL;
        std::int32_t verificationState = NOT_VERIFIED;

        // Makes the management proxy the update proxy: address "address:port" (the address
        // alone when the port is empty); a non-empty password is stored obfuscated with proxy
        // type ProxyCredentials::ObfuscatedType, an empty one as empty text with an empty type.
        void setPolicyProxy(const Common::PXR::Proxy& proxy);

        // Default update-service URL and content-server list, settings of the deployment:
        // the environment variables TARVEX_DEFAULT_KOV_URL and TARVEX_DEFAULT_CDN_URLS
        // (comma-separated) replace the built-in values when set and non-empty.
        static std::string DefaultTarvexKovUrl();
        static std::vector<std::string> DefaultTarvexCDNUrls();

        // The settings are valid unless one of these holds:
        //   - there is no CDN URL and no update cache (nowhere to download from);
        //   - tarvexKovURL is not empty and does not begin with "https://" (an empty one is
        //     fine: a policy that names suites and release groups runs without the service);
        //   - the primary subscription has no rigid name;
        //   - an install argument is the empty text.
        // Single CDN URLs and update-cache entries are not judged here: the candidate builder
        // drops bad ones one by one with its own warning. The outcome is recorded in
        // verificationState.
        bool verifySettingsAreValid();
        // True only after verifySettingsAreValid accepted this value.
        bool isVerified() const { return verificationState == VALID; }

        bool operator==(const UpdateSettings&) const = default;
    };
} // namespace Common::Policy
