#pragma once

#include "tarvlib/zip/mz/IStream.h"
#include "tarvlib/zip/mz/MemStream.h"
#include "tarvlib/zip/mz/WinZipAesStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tarvlib::vesk3::mzutil
{
    // Three owned stream layers, bottom to top: memory, WinZip AES (strength 3, AES-256) and
    // compression (LZMA for method 14, pass-through for method 0). Each reads from the one
    // below. Destruction closes and deletes them top first, ignoring the results of closing.
    class CompressedEncryptedDataStreamLayers
    {
    public:
        static constexpr std::uint16_t kMethodStored = 0;
        static constexpr std::uint16_t kMethodLzma = 14;

        CompressedEncryptedDataStreamLayers(const std::string& password, std::uint16_t method);
        virtual ~CompressedEncryptedDataStreamLayers();

        CompressedEncryptedDataStreamLayers(const CompressedEncryptedDataStreamLayers&) = delete;
        CompressedEncryptedDataStreamLayers& operator=(const CompressedEncryptedDataStreamLayers&) = delete;

        // One read from the top layer: the byte count, 0 at the end, negative on error. The size
        // must fit a signed 32-bit integer (gsl::narrowing_error otherwise).
        std::int32_t Read(void* buffer, std::size_t size);

    protected:
        tarvlib::zip::mz::MemStream& Memory() { return *memory_; }
        tarvlib::zip::mz::WinZipAesStream& Aes() { return *aes_; }
        tarvlib::zip::mz::IStream& Compression() { return *compression_; }

    private:
        std::unique_ptr<tarvlib::zip::mz::MemStream> memory_;
        std::unique_ptr<tarvlib::zip::mz::WinZipAesStream> aes_;
        std::unique_ptr<tarvlib::zip::mz::IStream> compression_;
    };
} // namespace tarvlib::vesk3::mzutil
