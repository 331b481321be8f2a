#pragma once

#include "tarvlib/vesk3/mzutil/CompressedEncryptedDataDecoder.h"

#include <string>
#include <string_view>

namespace tarvlib::vesk3::mzutil
{
    // Reads the decoder's top layer to the end in 64 KiB reads; a read error throws
    // std::system_error (zip category) "Error expanding vesk3 xml file".
    std::string ReadAll(CompressedEncryptedDataDecoder& decoder);

    // Decodes an encoding-1 signed-file body with SignedFileBodyPassword and LZMA.
    std::string DecodeBody(std::string_view body);
} // namespace tarvlib::vesk3::mzutil
