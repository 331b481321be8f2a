/*
 * Converts between bytes and standard base64. Encode turns each group of up to three bytes into
 * four symbols, padding with '='. Decode feeds six bits per symbol into a small accumulator, emits
 * a byte whenever eight bits are ready, and checks the symbol and padding counts only at the end.
 */
#include "Common/ObfuscationImpl/Base64.h"

#include "tarvlib/base/IsSpace.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace Common::ObfuscationImpl
{
    Base64Exception::~Base64Exception() = default;

    namespace
    {
        constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        constexpr int notBase64 = -1;

        // Maps each byte value to its six-bit value, or -1 for anything outside the alphabet;
        // Decode builds it once in a static.
        std::array<int, 256> makeDecodeTable()
        {
            std::array<int, 256> table{};
            table.fill(notBase64);
            for (int i = 0; i < 64; ++i)
            {
                table[static_cast<unsigned char>(alphabet[i])] = i;
            }
            return table;
        }
    } // namespace

    std::string Base64::Encode(const std::string& bytes)
    {
        std::string text;
        text.reserve((bytes.size() + 2) / 3 * 4);
        for (std::size_t i = 0; i < bytes.size(); i += 3)
        {
            const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
            std::uint32_t group = 0;
            for (std::size_t j = 0; j < 3; ++j)
            {
                // Missing bytes of a short last group are zero. For "Ma" the group is 0x4D6100,
                // giving T, W, E and then '='.
                group = (group << 8) | (j < count ? static_cast<unsigned char>(bytes[i + j]) : 0U);
            }
            for (std::size_t j = 0; j < 4; ++j)
            {
                // count bytes need count+1 symbols; the rest of the four are '='.
                text += j <= count ? alphabet[(group >> (18 - 6 * j)) & 0x3F] : '=';
            }
        }
        return text;
    }

    std::string Base64::Decode(const std::string& text)
    {
        static const auto table = makeDecodeTable();
        std::string bytes;
        std::uint32_t bits = 0;
        int bitCount = 0;
        std::size_t symbols = 0;
        std::size_t padding = 0;
        for (const char c : text)
        {
            if (tarvlib::string::IsSpace(c))
            {
                continue;
            }
            if (c == '=')
            {
                ++padding;
                continue;
            }
            const int value = table[static_cast<unsigned char>(c)];
            if (value == notBase64 || padding > 0)
            {
                throw Base64Exception(TARVEX_LOCATION, "Invalid base64 text: unexpected character");
            }
            ++symbols;
            // Only the low bits matter: older bits shift out of the 32-bit value, and the unused
            // bits of a final partial group are dropped.
            bits = (bits << 6) | static_cast<std::uint32_t>(value);
            bitCount += 6;
            if (bitCount >= 8)
            {
                bitCount -= 8;
                bytes += static_cast<char>((bits >> bitCount) & 0xFF);
            }
        }
        // One leftover symbol carries only six bits, no group pads more than two, and padding must
        // complete a group of four: "TWE" and "TWE=" decode to "Ma", while "TWE==" throws.
        if (symbols % 4 == 1 || padding > 2 || (padding > 0 && (symbols + padding) % 4 != 0))
        {
            throw Base64Exception(TARVEX_LOCATION, "Invalid base64 text: bad length");
        }
        return bytes;
    }
} // namespace Common::ObfuscationImpl
