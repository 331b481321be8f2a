// The installed-features file. Content that is not an array of strings is refused with the
// JSON library's exceptions only (as documented), and the names read write back and read
// again the same.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzEnvironment.h"

#include "Common/UpdateUtilities/InstalledFeatures.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    FuzzSupport::discardLogRecords();
    FuzzSupport::installRoot();
    const auto path = Common::ApplicationConfiguration::applicationPathManager().getFeaturesJsonPath();
    FuzzSupport::writeFile(path, FuzzSupport::asText(data, size));

    std::vector<std::string> features;
    try
    {
        features = UpdateUtilities::readInstalledFeaturesJsonFile();
    }
    catch (const nlohmann::json::exception&)
    {
        return 0;
    }
    UpdateUtilities::writeInstalledFeaturesJsonFile(features);
    FUZZ_CHECK(UpdateUtilities::readInstalledFeaturesJsonFile() == features);
    return 0;
}
