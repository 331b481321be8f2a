/*
 * Builds and owns a stack of three stream layers: the memory and AES layers are always made, the
 * compression layer is chosen by method, and each upper layer gets the one below as its base. Read
 * goes to the top layer only, and the destructor closes from the top down, so no layer is closed
 * while one above can still read through it.
 */
#include "tarvlib/vesk3/mzutil/CompressedEncryptedDataStreamLayers.h"

#include "tarvlib/zip/mz/LzmaStream.h"
#include "tarvlib/zip/mz/RawStream.h"

#include <gsl/narrow>

#include <stdexcept>

namespace tarvlib::vesk3::mzutil
{
    namespace
    {
        constexpr std::int16_t kAes256Strength = 3;

        template <typename Stream>
        std::unique_ptr<Stream> Create(const char* failure)
        {
            auto stream = std::make_unique<Stream>();
            if (!stream)
            {
                throw std::runtime_error(failure);
            }
            return stream;
        }

        template <typename Stream>
        void CloseAndDelete(std::unique_ptr<Stream>& stream) noexcept
        {
            if (stream)
            {
                (void)stream->Close();
                stream.reset();
            }
        }
    } // namespace

    CompressedEncryptedDataStreamLayers::CompressedEncryptedDataStreamLayers(const std::string& password,
                                                                             std::uint16_t method)
        : memory_(Create<tarvlib::zip::mz::MemStream>("Failed to create memory stream")),
          aes_(Create<tarvlib::zip::mz::WinZipAesStream>("Failed to create AES stream"))
    {
        // Only methods 14 and 0 are accepted; any other throws logic_error naming the number.
        if (method == kMethodLzma)
        {
            compression_ = Create<tarvlib::zip::mz::LzmaStream>("Failed to create LZMA compress stream");
        }
        else if (method == kMethodStored)
        {
            compression_ = Create<tarvlib::zip::mz::RawStream>("Failed to create RAW compress stream");
        }
        else
        {
            // The members made so far are deleted by their holders as the exception leaves.
            throw std::logic_error("Internal error: unsupported compression algorithm " + std::to_string(method));
        }
        aes_->SetPassword(password.c_str());
        aes_->SetStrength(kAes256Strength);
        // Base links are raw pointers to layers this object owns, so they stay valid exactly as
        // long as the holders.
        aes_->SetBase(memory_.get());
        compression_->SetBase(aes_.get());
    }

    CompressedEncryptedDataStreamLayers::~CompressedEncryptedDataStreamLayers()
    {
        // Top first: compression is closed while the AES and memory layers below it still exist.
        CloseAndDelete(compression_);
        CloseAndDelete(aes_);
        CloseAndDelete(memory_);
    }

    std::int32_t CompressedEncryptedDataStreamLayers::Read(void* buffer, std::size_t size)
    {
        // gsl::narrow throws for a size above the largest int32 rather than passing a truncated
        // count.
        return compression_->Read(buffer, gsl::narrow<std::int32_t>(size));
    }
} // namespace tarvlib::vesk3::mzutil
