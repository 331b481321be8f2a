/*
 * Opens the three inherited layers for reading over an in-memory body: the memory layer gets the
 * buffer, the AES layer is opened above it and bounded to the whole body, and the compression
 * layer is bounded to what remains after the AES header and footer before it is opened. Each
 * failing open throws through Require.
 */
#include "tarvlib/vesk3/mzutil/CompressedEncryptedDataDecoder.h"

#include "tarvlib/zip/ZipErrorCategory.h"

#include <gsl/narrow>

#include <algorithm>
#include <system_error>

namespace tarvlib::vesk3::mzutil
{
    namespace
    {
        // Any result other than MZ_OK throws with that code and the given message.
        void Require(std::int32_t result, const char* failure)
        {
            if (result != tarvlib::zip::mz::MZ_OK)
            {
                throw std::system_error(result, tarvlib::zip::ZipErrorCategory(), failure);
            }
        }
    } // namespace

    CompressedEncryptedDataDecoder::CompressedEncryptedDataDecoder(std::string_view input, const std::string& password,
                                                                   std::uint16_t method)
        : CompressedEncryptedDataStreamLayers(password, method)
    {
        using namespace tarvlib::zip::mz;
        // gsl::narrow throws narrowing_error for a body longer than the largest int32.
        const auto size = gsl::narrow<std::int32_t>(input.size());
        Memory().SetBuffer(input.data(), size);
        // Opened bottom up, in the order the layers read from one another.
        Require(Memory().Open(nullptr, MZ_OPEN_MODE_READ), "Failed to open mem stream");
        Require(Aes().Open(nullptr, MZ_OPEN_MODE_READ), "Failed to open AES stream");

        Aes().SetProp(MZ_STREAM_PROP_TOTAL_IN_MAX, size);
        std::int64_t header = 0;
        std::int64_t footer = 0;
        // The sizes come from the opened AES layer; the compressed input lies between them, e.g. a
        // 100-byte body with header 18 and footer 10 leaves 72 bytes.
        Aes().GetProp(MZ_STREAM_PROP_HEADER_SIZE, header);
        Aes().GetProp(MZ_STREAM_PROP_FOOTER_SIZE, footer);
        // A negative bound would mean "unbounded" to the layer: a body too short for its frame
        // gets no compressed input at all.
        Compression().SetProp(MZ_STREAM_PROP_TOTAL_IN_MAX, std::max<std::int64_t>(0, size - header - footer));
        Require(Compression().Open(nullptr, MZ_OPEN_MODE_READ), "Failed to open compress stream");
    }

    CompressedEncryptedDataDecoder::~CompressedEncryptedDataDecoder() = default;
} // namespace tarvlib::vesk3::mzutil
