/*
 * Expands signed-file bodies: ReadAll drains a layered decoder in fixed chunks into one string,
 * and DecodeBody builds that decoder with the process-wide signed-file password and LZMA.
 */
#include "tarvlib/vesk3/mzutil/BodyDecoding.h"

#include "tarvlib/vesk3/mzutil/SignedFileBodyPassword.h"
#include "tarvlib/zip/ZipErrorCategory.h"

#include <system_error>
#include <vector>

namespace tarvlib::vesk3::mzutil
{
    namespace
    {
        constexpr std::size_t kReadChunk = 65536;
    } // namespace

    std::string ReadAll(CompressedEncryptedDataDecoder& decoder)
    {
        std::string output;
        std::vector<char> chunk(kReadChunk);
        for (;;)
        {
            // A negative result is an error code from the layers and becomes the system_error's
            // value; zero ends the loop.
            const std::int32_t read = decoder.Read(chunk.data(), chunk.size());
            if (read == 0)
            {
                return output;
            }
            if (read < 0)
            {
                throw std::system_error(read, tarvlib::zip::ZipErrorCategory(), "Error expanding vesk3 xml file");
            }
            // Only the bytes reported are appended, so short reads are handled.
            output.append(chunk.data(), static_cast<std::size_t>(read));
        }
    }

    std::string DecodeBody(std::string_view body)
    {
        // The decoder reads the body in place; the view only has to stay valid until ReadAll
        // returns within this call.
        CompressedEncryptedDataDecoder decoder(body, SignedFileBodyPassword(),
                                               CompressedEncryptedDataStreamLayers::kMethodLzma);
        return ReadAll(decoder);
    }
} // namespace tarvlib::vesk3::mzutil
