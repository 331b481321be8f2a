// The cached Kov data file, kept between runs. A file that cannot be read is refused with
// LoadException only, and what is read saves and loads back the same, in the same text.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzEnvironment.h"

#include "ZylDownloader/CachedKovData/CachedKovData.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"

using ZylDownloader::CachedKovData;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    FuzzSupport::discardLogRecords();
    FuzzSupport::installRoot();
    const std::string path = Common::ApplicationConfiguration::applicationPathManager().getCachedKovDataFilePath();
    FuzzSupport::writeFile(path, FuzzSupport::asText(data, size));

    CachedKovData loaded;
    try
    {
        loaded = CachedKovData::Load();
    }
    catch (const CachedKovData::LoadException&)
    {
        return 0;
    }
    CachedKovData::Save(loaded);
    const auto written = FuzzSupport::readFile(path);
    const auto again = CachedKovData::Load();
    FUZZ_CHECK(again.issuedAt == loaded.issuedAt && again.refreshedAt == loaded.refreshedAt);
    CachedKovData::Save(again);
    FUZZ_CHECK(FuzzSupport::readFile(path) == written);
    return 0;
}
