#pragma once

#include "tarvlib/vesk3/mzutil/CompressedEncryptedDataStreamLayers.h"

#include <string_view>

namespace tarvlib::vesk3::mzutil
{
    // The layers opened for reading over a caller's buffer, which is read in place and must
    // outlive the decoder. A layer that cannot be opened (a wrong password, a body shorter than
    // the AES header) throws std::system_error in the zip error category.
    class CompressedEncryptedDataDecoder : public CompressedEncryptedDataStreamLayers
    {
    public:
        CompressedEncryptedDataDecoder(std::string_view input, const std::string& password, std::uint16_t method);
        ~CompressedEncryptedDataDecoder() override;
    };
} // namespace tarvlib::vesk3::mzutil
