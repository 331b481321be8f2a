#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Whole-buffer zlib helpers for the container's "COZL" sections. The driving of zlib (window
// bits, chunking, flush sequence) is fixed here because container deltas re-encode sections
// and need the producer's bytes exactly.
namespace tarvlib::vesk3::delta::zlib
{
    inline constexpr std::size_t CHUNKSIZE = 16384;

    // The standard CRC-32 (zlib, ISO 3309) of the whole buffer; 0 for an empty buffer.
    uint32_t Crc32(std::string_view data);

    // Decodes exactly one zlib-wrapped deflate stream; bytes after its end are ignored.
    std::string Inflate(std::string_view compressed);
    // The same, refusing output beyond `maxSize` bytes with std::runtime_error
    // "Inflated data exceeds the recorded size of <maxSize> bytes" as soon as it is reached.
    std::string Inflate(std::string_view compressed, std::size_t maxSize);

    // Encodes the buffer as one deflate stream with the given zlib parameters, unchanged.
    std::string Deflate(std::string_view plain, int level, int windowBits, int memLevel, int strategy);

    // Throws std::system_error carrying the zlib code in the zlib error category.
    [[noreturn]] void ThrowZlibError(int code);
} // namespace tarvlib::vesk3::delta::zlib
