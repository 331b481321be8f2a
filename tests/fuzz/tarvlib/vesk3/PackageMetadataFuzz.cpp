// The metadata file beside a rebuilt package. The reader refuses text that is not JSON only
// with std::runtime_error; values it reads are written again and read back equal.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/tarvlib/FuzzScratch.h"

#include "tarvlib/vesk3/PackageStore.h"

#include <stdexcept>

using namespace tarvlib::vesk3;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size > (std::size_t{64} << 10))
    {
        return 0;
    }
    const auto file = FuzzSupport::writeFile(FuzzSupport::privateFolder() / "package.metadata", FuzzSupport::asText(data, size));
    PackageMetadata metadata;
    try
    {
        metadata = ReadPackageMetadata(file);
    }
    catch (const std::runtime_error&)
    {
        return 0;
    }
    const auto written = FuzzSupport::privateFolder() / "written.metadata";
    WritePackageMetadata(written, metadata);
    FUZZ_CHECK(ReadPackageMetadata(written) == metadata);
    return 0;
}
