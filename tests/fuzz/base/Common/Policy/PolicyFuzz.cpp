// The console's policy, made into update settings. A policy is refused only with
// PolicyParseException, or the JSON library's type error for a non-string entry of a
// preference list; the settings made from an accepted one are checked for validity without
// throwing and survive their way into update_config.json and back.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzEnvironment.h"
#include "tests/fuzz/base/Common/Policy/WrittenSettings.h"

#include "Common/Policy/Policy.h"
#include "Common/Policy/PolicyParseException.h"
#include "Common/Policy/SerialiseUpdateSettings.h"
#include "Common/Policy/UpdateSettingsFromPolicy.h"
#include "Common/Policy/UpdateSettingsJsonWriter.h"

#include <algorithm>

namespace
{
    using Common::Policy::UpdateSettings;

    // Resolves nothing; hands the hosts back in reverse, so the reordering is exercised.
    class ReversingSorter : public Common::Policy::IServerProximitySorter
    {
    public:
        Common::OSUtilities::SortServersReport sortByProximity(const std::vector<std::string>& hosts) const override
        {
            Common::OSUtilities::SortServersReport report;
            for (std::size_t index = hosts.size(); index > 0; --index)
            {
                report.servers.push_back({ hosts[index - 1], index - 1, {}, -1 });
            }
            return report;
        }
    };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    FuzzSupport::discardLogRecords();
    auto document = nlohmann::json::parse(FuzzSupport::asText(data, size), nullptr, false);
    if (document.is_discarded())
    {
        return 0;
    }
    const Common::Policy::UpdatePolicy policy(std::move(document));
    const ReversingSorter sorter;
    UpdateSettings settings;
    try
    {
        settings = Common::Policy::updateSettingsFromPolicy(policy, sorter);
    }
    catch (const Common::Policy::PolicyParseException&)
    {
        return 0;
    }
    catch (const nlohmann::json::type_error&)
    {
        return 0;
    }
    (void)settings.verifySettingsAreValid();

    const auto written = Common::Policy::toJsonSettings(settings);
    const auto readBack = Common::Policy::fromJsonSettings(written);
    settings.verificationState = UpdateSettings::NOT_VERIFIED;
    FUZZ_CHECK(readBack == FuzzSupport::withoutUnwrittenMembers(settings));
    return 0;
}
