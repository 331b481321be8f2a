// Base64 decoding of outside text: signatures, certificates and JWT parts arrive this way. A
// decoder refuses bad text only with its documented errors, and decoded bytes encode back to
// text that decodes to the same bytes.
#include "tests/fuzz/FuzzCheck.h"
#include "tarvlib/crypto/Base64.h"

#include <stdexcept>
#include <system_error>

namespace
{
    void checkDecode(std::string_view text, bool urlSafe, int mode)
    {
        std::string bytes;
        try
        {
            bytes = urlSafe ? quelib::base64::DecodeUrlSafe(text, mode) : quelib::base64::Decode(text, mode);
        }
        catch (const std::system_error&)
        {
            return;
        }
        catch (const std::runtime_error&)
        {
            return;
        }
        const auto again = quelib::base64::Decode(tarvlib::crypto::Base64Encode(bytes), quelib::base64::Strict);
        FUZZ_CHECK(again == bytes);
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    const auto text = FuzzSupport::asText(data, size);
    for (const bool urlSafe : { false, true })
    {
        checkDecode(text, urlSafe, quelib::base64::Strict);
        checkDecode(text, urlSafe, quelib::base64::Lenient);
    }
    return 0;
}
