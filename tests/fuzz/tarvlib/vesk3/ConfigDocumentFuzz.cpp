// The repository config file kept between runs. The reader refuses a bad file only with
// std::runtime_error; a config it reads is written again by the writer and reads back equal.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/tarvlib/FuzzScratch.h"

#include "tarvlib/vesk3/ConfigDocument.h"

#include <stdexcept>

using namespace tarvlib::vesk3;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size > (std::size_t{256} << 10))
    {
        return 0;
    }
    const auto file = FuzzSupport::writeFile(FuzzSupport::privateFolder() / "config.xml", FuzzSupport::asText(data, size));
    Config config;
    try
    {
        config = LoadConfig(file);
    }
    catch (const std::runtime_error&)
    {
        return 0;
    }
    const auto saved = FuzzSupport::privateFolder() / "saved.xml";
    SaveConfig(config, saved);
    FUZZ_CHECK(LoadConfig(saved) == config);
    return 0;
}
