// Obfuscated credentials come from policies, settings and the current proxy file. Reading them
// back refuses anything that is not an intact obfuscation with IObfuscationException only, and
// whatever is obfuscated reads back unchanged.
#include "tests/fuzz/FuzzCheck.h"

#include "Common/Obfuscation/IObfuscationException.h"
#include "Common/ObfuscationImpl/Obfuscate.h"

using namespace Common::ObfuscationImpl;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    const std::string input(FuzzSupport::asText(data, size));
    try
    {
        (void)QOBDeobfuscate(input);
    }
    catch (const Common::Obfuscation::IObfuscationException&)
    {
    }
    FUZZ_CHECK(QOBDeobfuscate(QOBObfuscate(input)) == input);
    return 0;
}
