#pragma once

#include "ZylDownloader/zyldownloaderdata/IManifestWrapper.h"

namespace ZylDownloader
{
    // The real check: the certificate directory's ".crt" roots (validity dates checked), the
    // folder's signed manifests, and every listed file's size and digests.
    class ManifestWrapper : public IManifestWrapper
    {
    public:
        ManifestVerificationResult verify(
            const std::string& productFolder, const std::string& certificateDirectory) const override;
    };
} // namespace ZylDownloader
