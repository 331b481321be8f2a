/*
 * Builds a test update site in a given folder. It writes a JSON recipe there, runs the
 * site-building Python script on it, and keeps the site.json summary the script writes. The
 * accessors then read paths, identifiers and releases from that summary. The constructor does all
 * the work, so an UpdateSite exists only after a successful build.
 */
#include "tests/support/updatesite/UpdateSite.h"

#include "tests/support/tools/ToolRunner.h"

#include <filesystem>

namespace TestSupport
{
    UpdateSite::UpdateSite(std::string folder, const UpdateSiteOptions& options) : folder_(std::move(folder))
    {
        nlohmann::json recipe{ { "payload_kib", options.payloadKib }, { "faults", options.faults } };
        const std::pair<const char*, const std::string*> texts[] = {
            { "pki", &options.pkiDir },
            { "cdn_url", &options.cdnUrl },
            { "kov_url", &options.kovUrl },
            { "install_record", &options.installRecord },
        };
        // Empty strings are left out of the recipe so that the script applies its own defaults for
        // them.
        for (const auto& [key, value] : texts)
        {
            if (!value->empty())
            {
                recipe[key] = *value;
            }
        }
        if (!options.releases.is_null())
        {
            recipe["releases"] = options.releases;
        }
        // The folder has to exist before recipe.json can be written into it.
        std::filesystem::create_directories(folder_);
        const std::string recipePath = folder_ + "/recipe.json";
        WriteBinaryFile(recipePath, recipe.dump());
        RunToolOrThrow(
            "/usr/bin/python3 " + ShellQuote(TARVEX_UPDATE_SITE_SCRIPT) + " build " + ShellQuote(folder_) +
            " --recipe " + ShellQuote(recipePath));
        summary_ = nlohmann::json::parse(ReadBinaryFile(folder_ + "/site.json"));
    }

    UpdateSiteRelease UpdateSite::release(const std::string& name) const
    {
        // at throws if the summary has no release of that name. The fields are converted to
        // strings, lists and maps by the JSON library, which throws on a type mismatch.
        const auto& release = summary_.at("releases").at(name);
        return UpdateSiteRelease{ release.at("kovBody"), release.at("suites"), release.at("products") };
    }

    std::vector<std::string> UpdateSite::releaseNames() const
    {
        std::vector<std::string> names;
        // nlohmann::json keeps object keys sorted by default, so the names come back in sorted
        // order.
        for (const auto& [name, release] : summary_.at("releases").items())
        {
            names.push_back(name);
        }
        return names;
    }
} // namespace TestSupport
