// The stream layers under every zip entry and encoding-1 body: WinZip AES, raw deflate and
// ZIP-form LZMA. They report bad data with a negative code, never by reading past their
// input or their output bound; what a write stack produces reads back through the matching
// read stack unchanged, with a good authentication code.
//
// Input: a selector byte (bits 0-1 compressor: stored, deflate, LZMA, LZMA; bit 2 AES; bits
// 3-4 AES strength, 0 meaning 3; bits 5-7 the read/write piece size), a byte that, when not 0,
// bounds the LZMA-decoded size to 97 times its value, then the payload.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/tarvlib/SmallQuarantine.h"

#include "tarvlib/zip/mz/DeflateStream.h"
#include "tarvlib/zip/mz/LzmaStream.h"
#include "tarvlib/zip/mz/MemStream.h"
#include "tarvlib/zip/mz/RawStream.h"
#include "tarvlib/zip/mz/WinZipAesStream.h"

#include <memory>
#include <string>
#include <string_view>

using namespace tarvlib::zip::mz;

namespace
{
    constexpr const char* kPassword = "fuzz";
    constexpr std::size_t kMaxOutput = std::size_t{4} << 20;
    const std::string kSalt = "0123456789abcdef";

    struct Layout
    {
        int compressor = 0; // 0 stored, 1 deflate, 2 LZMA
        bool aes = false;
        int16_t strength = 3;
        int32_t piece = 1;
        int64_t outputBound = -1;
    };

    Layout LayoutOf(unsigned char selector, unsigned char bound)
    {
        Layout layout;
        layout.compressor = std::min(selector & 3, 2);
        layout.aes = (selector & 4) != 0;
        layout.strength = static_cast<int16_t>((selector >> 3) & 3);
        if (layout.strength == 0)
        {
            layout.strength = 3;
        }
        static constexpr int32_t pieces[] = { 1, 7, 512, 4096, 65536, 100000, 3, 16 };
        layout.piece = pieces[selector >> 5];
        if (bound != 0)
        {
            layout.outputBound = int64_t{97} * bound;
        }
        return layout;
    }

    std::unique_ptr<IStream> Compressor(const Layout& layout)
    {
        switch (layout.compressor)
        {
            case 1:
                return std::make_unique<DeflateStream>();
            case 2:
            {
                auto lzma = std::make_unique<LzmaStream>();
                lzma->SetProp(MZ_STREAM_PROP_COMPRESS_LEVEL, 0);
                return lzma;
            }
            default:
                return std::make_unique<RawStream>();
        }
    }

    // The encryption layer the layout asks for: the AES stream set up, or the pass-through.
    IStream* CryptLayer(const Layout& layout, WinZipAesStream& aes, RawStream& passThrough)
    {
        if (!layout.aes)
        {
            return &passThrough;
        }
        aes.SetPassword(kPassword);
        aes.SetStrength(layout.strength);
        return &aes;
    }

    struct ReadResult
    {
        bool opened = false;
        int32_t readCode = MZ_OK;
        int32_t aesCloseCode = MZ_OK;
        std::string content;
    };

    // The read stack over `stored`, as the zip reader and the body decoder build it.
    ReadResult ReadStack(std::string_view stored, const Layout& layout)
    {
        ReadResult result;
        const auto size = static_cast<int32_t>(stored.size());
        MemStream mem;
        mem.SetBuffer(stored.data(), size);
        mem.Open(nullptr, MZ_OPEN_MODE_READ);
        WinZipAesStream aes;
        RawStream passThrough;
        IStream* crypt = CryptLayer(layout, aes, passThrough);
        crypt->SetBase(&mem);
        if (crypt->Open(nullptr, MZ_OPEN_MODE_READ) != MZ_OK)
        {
            return result;
        }
        crypt->SetProp(MZ_STREAM_PROP_TOTAL_IN_MAX, size);
        int64_t header = 0;
        int64_t footer = 0;
        if (layout.aes)
        {
            aes.GetProp(MZ_STREAM_PROP_HEADER_SIZE, header);
            aes.GetProp(MZ_STREAM_PROP_FOOTER_SIZE, footer);
        }
        auto decompressor = Compressor(layout);
        decompressor->SetBase(crypt);
        decompressor->SetProp(MZ_STREAM_PROP_TOTAL_IN_MAX, std::max<int64_t>(0, size - header - footer));
        if (layout.outputBound >= 0)
        {
            decompressor->SetProp(MZ_STREAM_PROP_TOTAL_OUT_MAX, layout.outputBound);
        }
        if (decompressor->Open(nullptr, MZ_OPEN_MODE_READ) != MZ_OK)
        {
            return result;
        }
        result.opened = true;
        std::string buffer(static_cast<std::size_t>(layout.piece), '\0');
        for (;;)
        {
            const int32_t got = decompressor->Read(buffer.data(), layout.piece);
            FUZZ_CHECK(got <= layout.piece);
            if (got <= 0)
            {
                result.readCode = got;
                break;
            }
            result.content.append(buffer.data(), static_cast<std::size_t>(got));
            if (result.content.size() > kMaxOutput)
            {
                break;
            }
        }
        FUZZ_CHECK(mem.Tell() <= size);
        decompressor->Close();
        result.aesCloseCode = crypt->Close();
        return result;
    }

    std::string WriteStack(std::string_view plain, const Layout& layout)
    {
        MemStream mem;
        mem.Open(nullptr, MZ_OPEN_MODE_CREATE | MZ_OPEN_MODE_WRITE);
        WinZipAesStream aes;
        RawStream passThrough;
        IStream* crypt = CryptLayer(layout, aes, passThrough);
        aes.SetSalt(kSalt.data(), static_cast<int32_t>(kSalt.size()));
        crypt->SetBase(&mem);
        FUZZ_CHECK(crypt->Open(nullptr, MZ_OPEN_MODE_WRITE) == MZ_OK);
        auto compressor = Compressor(layout);
        compressor->SetBase(crypt);
        FUZZ_CHECK(compressor->Open(nullptr, MZ_OPEN_MODE_WRITE) == MZ_OK);
        for (std::size_t at = 0; at < plain.size(); at += static_cast<std::size_t>(layout.piece))
        {
            const auto part = plain.substr(at, static_cast<std::size_t>(layout.piece));
            FUZZ_CHECK(compressor->Write(part.data(), static_cast<int32_t>(part.size())) ==
                       static_cast<int32_t>(part.size()));
        }
        FUZZ_CHECK(compressor->Close() == MZ_OK);
        FUZZ_CHECK(crypt->Close() == MZ_OK);
        return std::string(mem.Written().begin(), mem.Written().end());
    }
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    LzmaStream::SetDefaultMemoryLimit(std::uint64_t{16} << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size < 2 || size > (std::size_t{64} << 10))
    {
        return 0;
    }
    Layout layout = LayoutOf(data[0], data[1]);
    const auto payload = FuzzSupport::asText(data + 2, size - 2);

    const ReadResult decoded = ReadStack(payload, layout);
    if (layout.outputBound >= 0 && layout.compressor == 2) // only LZMA takes the bound
    {
        FUZZ_CHECK(static_cast<int64_t>(decoded.content.size()) <= layout.outputBound);
    }

    layout.outputBound = -1;
    const std::string stored = WriteStack(payload, layout);
    const ReadResult again = ReadStack(stored, layout);
    FUZZ_CHECK(again.opened);
    FUZZ_CHECK(again.readCode == MZ_OK);
    FUZZ_CHECK(again.aesCloseCode == MZ_OK);
    FUZZ_CHECK(again.content == payload);
    return 0;
}
