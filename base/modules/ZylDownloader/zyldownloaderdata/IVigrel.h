#pragma once

#include <string>

namespace ZylDownloader::zyldownloaderdata
{
    // Answers whether a product folder is exactly what the vendor signed.
    class IVigrel
    {
    public:
        enum VerifySignature : int
        {
            // The manifests verified and every file outside them is allowed.
            SIGNATURE_VERIFIED = 0,
            // The manifest check failed, or a file lies outside every manifest.
            SIGNATURE_FAILED = 1,
            // No certificate directory, the path is not a directory, or no file is listed.
            INVALID_ARGUMENTS = 2,
        };

        virtual ~IVigrel() = default;
        // Never throws for a failed check.
        virtual VerifySignature verify(const std::string& productFolder) const = 0;
    };
} // namespace ZylDownloader::zyldownloaderdata
