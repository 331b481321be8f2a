// update_config.json, written by the installer and read by the downloader. Text that is not a
// settings document is refused with UpdatePolicySerialisationException, text that is not UTF-8
// with std::invalid_argument, and accepted settings written out read back the same (less what
// the writer leaves out by design: the subscriptions' ids and the reinstall switch).
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzEnvironment.h"
#include "tests/fuzz/base/Common/Policy/WrittenSettings.h"

#include "Common/Policy/SerialiseUpdateSettings.h"
#include "Common/Policy/UpdatePolicySerialisationException.h"
#include "Common/Policy/UpdateSettingsJsonWriter.h"

#include <stdexcept>

using Common::Policy::UpdateSettings;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    FuzzSupport::discardLogRecords();
    UpdateSettings settings;
    try
    {
        settings = Common::Policy::fromJsonSettings(std::string(FuzzSupport::asText(data, size)));
    }
    catch (const Common::Policy::UpdatePolicySerialisationException&)
    {
        return 0;
    }
    catch (const std::invalid_argument&)
    {
        return 0;
    }
    const auto written = Common::Policy::toJsonSettings(settings);
    const auto readBack = Common::Policy::fromJsonSettings(written);
    FUZZ_CHECK(readBack == FuzzSupport::withoutUnwrittenMembers(settings));
    FUZZ_CHECK(Common::Policy::toJsonSettings(readBack) == written);
    return 0;
}
