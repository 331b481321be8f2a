#pragma once

#include <array>
#include <string_view>

namespace tarvlib::vesk3::delta
{
    // A four-byte tag of the container format, compared byte by byte in file order.
    using Tag = std::array<char, 4>;

    // A section's name as stored: up to 8 bytes, padded with zero bytes.
    using SectionName = std::array<char, 8>;

    // The tag spelled by four characters, e.g. MakeTag("COZL").
    constexpr Tag MakeTag(const char (&text)[5]) { return {text[0], text[1], text[2], text[3]}; }

    inline constexpr Tag MagicTag = MakeTag("TARV");
    inline constexpr Tag TocTag = {'T', 'O', 'C', '\0'};
    inline constexpr Tag PartListTag = MakeTag("PLIS");
    inline constexpr Tag SectionListTag = MakeTag("SLIS");
    inline constexpr Tag SectionBlockTag = MakeTag("SECT");
    inline constexpr Tag ZlibCompressionTag = MakeTag("COZL");
    // Wrapped key decrypted with the RSA private key of the container's "cert" PEM.
    inline constexpr Tag PrivateKeyWrapTag = MakeTag("CAE2");
    // Wrapped key decrypted with the public key of the certificate in the "cert" PEM.
    inline constexpr Tag CertificateWrapTag = MakeTag("CAES");

    // The first 8 bytes of the text, padded with zero bytes: longer names are cut, so two names
    // that agree in their first 8 bytes are the same name.
    SectionName MakeSectionName(std::string_view text);
} // namespace tarvlib::vesk3::delta
