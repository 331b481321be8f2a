/*
 * Drives zlib over whole in-memory buffers: CRC-32, inflating one zlib-wrapped stream, and
 * deflating with caller-chosen parameters. Inflate and Deflate both point the z_stream at the
 * entire input once. Each then loops over a fixed CHUNKSIZE scratch buffer, appending the bytes
 * every chunk produced to the result. A scope guard ends the stream on any return or throw once
 * init has succeeded. zlib failures leave through ThrowZlibError as a std::system_error in the
 * local zlib category, and an exceeded size limit raises std::runtime_error.
 */
#include "tarvlib/zlib/Zlib.h"

#include "tarvlib/logging/LogStream.h"

#include <zlib.h>

#include <memory>
#include <stdexcept>
#include <system_error>

namespace tarvlib::vesk3::delta::zlib
{
    namespace
    {
        using tarvlib::logging::LogLevel;

        // Names the zlib return codes so a system_error's what() shows, for example,
        // "Z_DATA_ERROR". Any other value, including Z_OK (0), reads "UNKNOWN ERROR: <code>".
        class ZlibErrorCategory : public std::error_category
        {
        public:
            ~ZlibErrorCategory() override = default;
            const char* name() const noexcept override { return "ZlibErrorCategory"; }
            std::string message(int code) const override
            {
                switch (code)
                {
                case Z_NEED_DICT: return "Z_NEED_DICT";
                case Z_ERRNO: return "Z_ERRNO";
                case Z_STREAM_ERROR: return "Z_STREAM_ERROR";
                case Z_DATA_ERROR: return "Z_DATA_ERROR";
                case Z_MEM_ERROR: return "Z_MEM_ERROR";
                case Z_BUF_ERROR: return "Z_BUF_ERROR";
                case Z_VERSION_ERROR: return "Z_VERSION_ERROR";
                default: return "UNKNOWN ERROR: " + std::to_string(code);
                }
            }
        };

        // A single function-local static, so every error_code built here refers to the same
        // category object, which error_category compares by address.
        const std::error_category& Category()
        {
            static const ZlibErrorCategory category;
            return category;
        }

        // Ends the zlib stream on every path out of Inflate/Deflate.
        struct InflateEnder
        {
            z_stream* stream;
            ~InflateEnder() { inflateEnd(stream); }
        };
        struct DeflateEnder
        {
            z_stream* stream;
            ~DeflateEnder() { deflateEnd(stream); }
        };

        void PointAtInput(z_stream& stream, std::string_view input)
        {
            // zlib never writes through next_in; its interface merely lacks the const.
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
            stream.avail_in = static_cast<uInt>(input.size());
        }
    } // namespace

    void ThrowZlibError(int code)
    {
        throw std::system_error(std::error_code(code, Category()));
    }

    uint32_t Crc32(std::string_view data)
    {
        // Seeding crc32_z with 0 gives the plain CRC-32 of the buffer; zlib's unsigned long result
        // is narrowed to 32 bits.
        return static_cast<uint32_t>(
            crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<z_size_t>(data.size())));
    }

    // Using the largest possible string size as the limit leaves only the string's own capacity as
    // a bound.
    std::string Inflate(std::string_view compressed) { return Inflate(compressed, std::string().max_size()); }

    std::string Inflate(std::string_view compressed, std::size_t maxSize)
    {
        std::string output;
        TARVLIB_LOG(LogLevel::Debug) << "compressed size: " << compressed.size()
                                     << " outInflate size: " << output.size() << " CHUNKSIZE: " << CHUNKSIZE;
        // Value-initialising leaves zalloc, zfree and opaque null, so zlib uses its default
        // allocators; next_in and avail_in are set before inflateInit2, which may read them.
        z_stream stream{};
        PointAtInput(stream, compressed);
        // Window bits 15 expects a zlib header and trailer around a 32 KiB window, so raw deflate
        // and gzip data are rejected.
        if (int rc = inflateInit2(&stream, 15); rc != Z_OK)
        {
            TARVLIB_LOG(LogLevel::Error) << "inflateInit2 failed. Aborting.";
            ThrowZlibError(rc);
        }
        // Built only after init succeeded, so inflateEnd runs on every later return or throw but
        // never for a stream that failed to initialise.
        InflateEnder ender{&stream};
        auto chunk = std::make_unique<unsigned char[]>(CHUNKSIZE);
        while (true)
        {
            std::fill_n(chunk.get(), CHUNKSIZE, 0);
            stream.next_out = chunk.get();
            stream.avail_out = CHUNKSIZE;
            const int rc = inflate(&stream, Z_NO_FLUSH);
            // Empty input fails here, since inflate can make no progress and returns Z_BUF_ERROR.
            if (rc != Z_OK && rc != Z_STREAM_END)
            {
                output.clear();
                TARVLIB_LOG(LogLevel::Error) << "inflate() failed. Aborting.";
                ThrowZlibError(rc);
            }
            // Taken before the size check: a full chunk means inflate may hold more output, while
            // a partly filled chunk without stream end means the input ran out.
            const bool chunkFilled = stream.avail_out == 0;
            // Written as a subtraction so nothing can overflow, relying on output.size() never
            // exceeding maxSize. Example: with maxSize 20000, 16384 bytes already kept and 4000
            // new bytes, 4000 > 3616, so it throws before appending.
            if (CHUNKSIZE - stream.avail_out > maxSize - output.size())
            {
                throw std::runtime_error("Inflated data exceeds the recorded size of " + std::to_string(maxSize) + " bytes");
            }
            output.append(reinterpret_cast<const char*>(chunk.get()), CHUNKSIZE - stream.avail_out);
            if (rc == Z_STREAM_END)
            {
                return output;
            }
            if (!chunkFilled)
            {
                // The input ran out before the stream ended.
                output.clear();
                TARVLIB_LOG(LogLevel::Error) << "Z_STREAM_END expected at this point. Aborting.";
                // This case throws with code Z_OK, whose category message reads "UNKNOWN ERROR:
                // 0".
                ThrowZlibError(Z_OK);
            }
        }
    }

    std::string Deflate(std::string_view plain, int level, int windowBits, int memLevel, int strategy)
    {
        std::string output;
        TARVLIB_LOG(LogLevel::Debug) << "uncompressed size: " << plain.size()
                                     << " outDeflated size: " << output.size() << " CHUNKSIZE: " << CHUNKSIZE;
        z_stream stream{};
        PointAtInput(stream, plain);
        if (int rc = deflateInit2(&stream, level, Z_DEFLATED, windowBits, memLevel, strategy); rc != Z_OK)
        {
            TARVLIB_LOG(LogLevel::Error) << "deflateInit2 failed. Aborting.";
            ThrowZlibError(rc);
        }
        DeflateEnder ender{&stream};
        auto chunk = std::make_unique<unsigned char[]>(CHUNKSIZE);
        int rc = Z_OK;
        do
        {
            stream.next_out = chunk.get();
            stream.avail_out = CHUNKSIZE;
            // Z_FINISH is requested once zlib has taken all input; until then Z_NO_FLUSH lets it
            // buffer. After Z_FINISH, deflate keeps returning Z_OK while output space runs short,
            // so the loop repeats until Z_STREAM_END. For empty input the first call already
            // finishes the stream.
            rc = deflate(&stream, stream.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END)
            {
                output.clear();
                TARVLIB_LOG(LogLevel::Error) << "deflate() failed. Aborting.";
                ThrowZlibError(rc);
            }
            output.append(reinterpret_cast<const char*>(chunk.get()), CHUNKSIZE - stream.avail_out);
        } while (rc == Z_OK);
        return output;
    }
} // namespace tarvlib::vesk3::delta::zlib
