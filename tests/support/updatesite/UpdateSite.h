#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace TestSupport
{
    struct UpdateSiteOptions
    {
        std::string pkiDir;  // an existing PKI of make_pki.py's default layout; empty: a new one
        std::string cdnUrl;  // written into update_config.json
        std::string kovUrl;
        std::string installRecord; // file the products' install.sh append to; empty: the default
        int payloadKib = 160;      // 100 KiB and more makes deltas worth fetching
        bool faults = false;       // also the releases bad-signature, manifest-mismatch, hostile-package, unsafe-line
        nlohmann::json releases;   // replaces the default releases when not null
    };

    // One release of the site: the Kov answer that selects its suites, and what it offers.
    struct UpdateSiteRelease
    {
        std::string kovBody;
        std::vector<std::string> suites;
        std::map<std::string, std::string> products; // line -> version
    };

    // An update site built into `folder` by tests/support/updatesite/update_site.py, whose
    // docstring describes the content (repository, releases, products and their installers).
    class UpdateSite
    {
    public:
        // Builds the site; throws std::runtime_error with the script's output when it fails.
        UpdateSite(std::string folder, const UpdateSiteOptions& options);

        const std::string& folder() const { return folder_; }
        std::string repository() const { return summary_.at("repository"); }
        std::string caBundle() const { return summary_.at("caBundle"); }
        // Copy its content into TARVEX_INSTALL: lock folder, log folder, trusted root certificate.
        std::string installRootTemplate() const { return summary_.at("installRoot"); }
        std::string updateConfig() const { return summary_.at("updateConfig"); }
        std::string tenantId() const { return summary_.at("tenantId"); }
        std::string deviceId() const { return summary_.at("deviceId"); }
        UpdateSiteRelease release(const std::string& name) const;
        std::vector<std::string> releaseNames() const;

    private:
        std::string folder_;
        nlohmann::json summary_;
    };
} // namespace TestSupport
