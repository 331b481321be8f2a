// Base64 text of stored credentials: decoding refuses bad text only with Base64Exception, what
// it accepts encodes back to text that decodes to the same bytes, and any bytes survive an
// encode and decode unchanged.
#include "tests/fuzz/FuzzCheck.h"

#include "Common/ObfuscationImpl/Base64.h"

using Common::ObfuscationImpl::Base64;

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    const std::string input(FuzzSupport::asText(data, size));
    FUZZ_CHECK(Base64::Decode(Base64::Encode(input)) == input);
    std::string bytes;
    try
    {
        bytes = Base64::Decode(input);
    }
    catch (const Common::ObfuscationImpl::Base64Exception&)
    {
        return 0;
    }
    FUZZ_CHECK(Base64::Decode(Base64::Encode(bytes)) == bytes);
    return 0;
}
