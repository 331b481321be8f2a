#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// BSDIFF40 patches: "BSDIFF40", then three 8-byte sign-magnitude integers (control block
// length, diff block length, new size), then three bzip2 streams (control, diff, extra).
// Every control triple is checked against the old bytes, the output and the remaining streams
// before a byte moves: patches are untrusted input.
namespace tarvlib::vesk3::delta
{
    using BspatchResult = int;
    inline constexpr BspatchResult BSPATCH_OK = 0;
    inline constexpr BspatchResult BSPATCH_OUTPUT_TOO_SMALL = 1;
    inline constexpr BspatchResult BSPATCH_MALFORMED = 2;
    inline constexpr BspatchResult BSPATCH_BAD_BLOCK_LENGTH = 3;
    inline constexpr BspatchResult BSPATCH_NO_DATA = 4;
    inline constexpr BspatchResult BSPATCH_CONTROL_STREAM = 5;

    inline constexpr uint64_t BSPATCH_MAX_NEW_SIZE = 4294967294ULL;

    // Reads 8 bytes: 63-bit little-endian magnitude, sign in bit 7 of the last byte.
    int64_t ReadSignMagnitude64(const unsigned char* bytes);

    // Header check alone: 0, 2, 3 or 4. A patch with a null data pointer counts as no data.
    BspatchResult BspatchCheck(std::string_view patch);
    // The same check, delivering the new size when it returns 0.
    BspatchResult BspatchNewSize(std::string_view patch, uint64_t& newSize);

    // Writes the new file into the first N bytes of `output`.
    BspatchResult Bspatch(std::string_view oldBytes, std::string_view patch, char* output, std::size_t outputSize);
} // namespace tarvlib::vesk3::delta
