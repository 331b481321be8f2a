/*
 * Applies BSDIFF40 patches. A patch starts with a 32-byte header: the magic text and three
 * sign-magnitude lengths (control block, diff block, new size). Three bzip2 blocks follow it:
 * control, diff and extra. Each control triple (add, copy, seek) adds `add` diff bytes to old
 * bytes, copies `copy` extra bytes, then moves the old position by add plus seek. Every length is
 * checked against the new and old sizes before anything is written. A decompressor that strays
 * outside its block counts as malformed.
 */
#include "tarvlib/delta/Bspatch.h"

#include <bzlib.h>

#include <climits>
#include <cstring>

namespace tarvlib::vesk3::delta
{
    namespace
    {
        constexpr std::size_t HEADER_SIZE = 32;
        constexpr char MAGIC[] = "BSDIFF40";

        struct Header
        {
            uint64_t controlLength = 0;
            uint64_t diffLength = 0;
            uint64_t newSize = 0;
        };

        const unsigned char* Bytes(std::string_view view)
        {
            return reinterpret_cast<const unsigned char*>(view.data());
        }

        BspatchResult ParseHeader(std::string_view patch, Header& header)
        {
            if (patch.data() == nullptr)
            {
                return BSPATCH_NO_DATA;
            }
            // Compares only the 8 magic characters, not the array's trailing NUL.
            if (patch.size() < HEADER_SIZE || std::memcmp(patch.data(), MAGIC, 8) != 0)
            {
                return BSPATCH_MALFORMED;
            }
            const int64_t controlLength = ReadSignMagnitude64(Bytes(patch) + 8);
            const int64_t diffLength = ReadSignMagnitude64(Bytes(patch) + 16);
            const int64_t newSize = ReadSignMagnitude64(Bytes(patch) + 24);
            // Cannot underflow, since the size was just checked to be at least HEADER_SIZE.
            const uint64_t available = patch.size() - HEADER_SIZE;
            if (controlLength < 0 || static_cast<uint64_t>(controlLength) > available)
            {
                return BSPATCH_BAD_BLOCK_LENGTH;
            }
            // Subtracting is safe because controlLength is already at most `available`. For
            // example, a 132-byte patch leaves 100 bytes; control 40 and diff 50 leave 10 bytes
            // for the extra block, which may also be empty.
            if (diffLength < 0 || static_cast<uint64_t>(diffLength) > available - static_cast<uint64_t>(controlLength))
            {
                return BSPATCH_BAD_BLOCK_LENGTH;
            }
            // The same ceiling BsdiffPatchPlugin::Apply uses, so an accepted header can never ask
            // for more.
            if (newSize < 0 || static_cast<uint64_t>(newSize) > BSPATCH_MAX_NEW_SIZE)
            {
                return BSPATCH_MALFORMED;
            }
            header = {static_cast<uint64_t>(controlLength), static_cast<uint64_t>(diffLength),
                      static_cast<uint64_t>(newSize)};
            return BSPATCH_OK;
        }

        // One bzip2 decompressor over one block of the patch, ended on destruction.
        class BlockStream
        {
        public:
            // Each block gets its own stream, so the three blocks decompress independently.
            BlockStream(const char* begin, std::size_t size) : begin_(begin), end_(begin + size)
            {
                BZ2_bzDecompressInit(&stream_, 0, 0);
                stream_.next_in = const_cast<char*>(begin);
                stream_.avail_in = static_cast<unsigned int>(size);
            }
            ~BlockStream() { BZ2_bzDecompressEnd(&stream_); }
            BlockStream(const BlockStream&) = delete;
            BlockStream& operator=(const BlockStream&) = delete;

            // True when exactly `size` bytes were decompressed into `destination` by one call.
            // `inputBroken` tells a library that strayed outside its block from a short stream.
            bool ReadExactly(char* destination, std::size_t size, bool& inputBroken)
            {
                // Checked before every call, because the library moves next_in forward as it
                // consumes input.
                inputBroken = !InputInsideBlock();
                // avail_out is an unsigned int, so larger reads cannot be expressed in one call.
                if (inputBroken || size > UINT_MAX)
                {
                    inputBroken = true;
                    return false;
                }
                stream_.next_out = destination;
                stream_.avail_out = static_cast<unsigned int>(size);
                const int rc = BZ2_bzDecompress(&stream_);
                if (rc != BZ_OK && rc != BZ_STREAM_END)
                {
                    return false;
                }
                // A stream that ends before filling the request leaves avail_out above 0, and the
                // read fails.
                return stream_.avail_out == 0;
            }

        private:
            bool InputInsideBlock() const
            {
                const char* next = stream_.next_in;
                // Both the position and the remaining count must stay within [begin_, end_].
                return next != nullptr && next >= begin_ && next <= end_ &&
                       stream_.avail_in <= static_cast<std::size_t>(end_ - next);
            }

            const char* begin_;
            const char* end_;
            bz_stream stream_{};
        };

        // Written so that position plus length is never computed and cannot overflow. For example,
        // position 10, length 5 and limit 12 fail, because 5 is more than 12 - 10 = 2.
        bool InsideWindow(uint64_t position, uint64_t length, uint64_t limit)
        {
            return position <= limit && length <= limit - position;
        }
    } // namespace

    // Little-endian: bytes 0 to 6 and the low 7 bits of byte 7 form the magnitude, and bit 7 of
    // byte 7 is the sign. For example, {5,0,0,0,0,0,0,0x80} gives -5 and {0,1,0,0,0,0,0,0} gives
    // 256.
    int64_t ReadSignMagnitude64(const unsigned char* bytes)
    {
        uint64_t magnitude = bytes[7] & 0x7FU;
        for (int i = 6; i >= 0; --i)
        {
            magnitude = (magnitude << 8) | bytes[i];
        }
        const auto value = static_cast<int64_t>(magnitude);
        return (bytes[7] & 0x80U) != 0 ? -value : value;
    }

    // Validates only the header; the blocks are not decompressed.
    BspatchResult BspatchCheck(std::string_view patch)
    {
        Header header;
        return ParseHeader(patch, header);
    }

    BspatchResult BspatchNewSize(std::string_view patch, uint64_t& newSize)
    {
        Header header;
        const BspatchResult rc = ParseHeader(patch, header);
        if (rc == BSPATCH_OK)
        {
            newSize = header.newSize;
        }
        return rc;
    }

    BspatchResult Bspatch(std::string_view oldBytes, std::string_view patch, char* output, std::size_t outputSize)
    {
        Header header;
        if (const BspatchResult rc = ParseHeader(patch, header); rc != BSPATCH_OK)
        {
            return rc;
        }
        // A larger buffer is accepted; only the first newSize bytes are written.
        if (outputSize < header.newSize)
        {
            return BSPATCH_OUTPUT_TOO_SMALL;
        }
        const char* blocks = patch.data() + HEADER_SIZE;
        // The three streams cover consecutive slices of the patch, and the extra block takes
        // whatever remains.
        BlockStream control(blocks, header.controlLength);
        BlockStream diff(blocks + header.controlLength, header.diffLength);
        BlockStream extra(blocks + header.controlLength + header.diffLength,
                          patch.size() - HEADER_SIZE - header.controlLength - header.diffLength);

        const uint64_t newSize = header.newSize;
        const uint64_t oldSize = oldBytes.size();
        const auto* old = Bytes(oldBytes);
        uint64_t newPosition = 0;
        // Signed, because seek may move backwards.
        int64_t oldPosition = 0;
        bool inputBroken = false;
        // A new size of 0 reads no control data and succeeds at once.
        while (newPosition < newSize)
        {
            int64_t triple[3];
            for (int64_t& value : triple)
            {
                unsigned char raw[8];
                if (!control.ReadExactly(reinterpret_cast<char*>(raw), sizeof raw, inputBroken))
                {
                    // A read that ran short is a control-stream error, while input that strayed
                    // outside its block counts as malformed.
                    return inputBroken ? BSPATCH_MALFORMED : BSPATCH_CONTROL_STREAM;
                }
                value = ReadSignMagnitude64(raw);
            }
            const auto [add, copy, seek] = triple;

            if (add != 0)
            {
                const auto length = static_cast<uint64_t>(add);
                // A nonzero add needs a window inside the output and a start inside the old bytes.
                // It also needs `length` old bytes to remain from there.
                if (add < 0 || !InsideWindow(newPosition, length, newSize) || oldPosition < 0 ||
                    static_cast<uint64_t>(oldPosition) >= oldSize ||
                    length > oldSize - static_cast<uint64_t>(oldPosition))
                {
                    return BSPATCH_MALFORMED;
                }
                char* window = output + newPosition;
                if (!diff.ReadExactly(window, length, inputBroken))
                {
                    return BSPATCH_MALFORMED;
                }
                const unsigned char* oldWindow = old + oldPosition;
                for (uint64_t i = 0; i < length; ++i)
                {
                    // Each byte is the diff byte plus the old byte, modulo 256; for example, 0x05
                    // plus 0xFE gives 0x03.
                    window[i] = static_cast<char>(static_cast<unsigned char>(window[i]) + oldWindow[i]);
                }
            }
            // A zero add leaves the position unchanged; a negative add has already returned above.
            newPosition += static_cast<uint64_t>(add);

            if (copy != 0)
            {
                // Copied bytes come straight from the extra block, with no old bytes involved.
                if (copy < 0 || !InsideWindow(newPosition, static_cast<uint64_t>(copy), newSize))
                {
                    return BSPATCH_MALFORMED;
                }
                if (!extra.ReadExactly(output + newPosition, static_cast<uint64_t>(copy), inputBroken))
                {
                    return BSPATCH_MALFORMED;
                }
            }
            newPosition += static_cast<uint64_t>(copy);
            // Both are 63-bit magnitudes; the sum is only tested when next used.
            if (__builtin_add_overflow(oldPosition, add, &oldPosition) ||
                __builtin_add_overflow(oldPosition, seek, &oldPosition))
            {
                return BSPATCH_MALFORMED;
            }
        }
        // The window checks keep newPosition from ever passing newSize, so the loop ends exactly
        // at the end of the output.
        return BSPATCH_OK;
    }
} // namespace tarvlib::vesk3::delta
