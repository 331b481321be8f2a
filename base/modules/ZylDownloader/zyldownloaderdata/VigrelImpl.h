#pragma once

#include "ZylDownloader/zyldownloaderdata/IManifestWrapper.h"
#include "ZylDownloader/zyldownloaderdata/IVigrel.h"

#include <memory>

namespace ZylDownloader::zyldownloaderdata
{
    // Verifies a product folder against the root certificates of the path manager: the signed
    // manifests must verify, list at least one file, and leave no file unlisted apart from a
    // few product files that are rewritten in place after installation. Symbolic links that
    // no manifest lists count as unlisted files, whatever they point to.
    class VigrelImpl : public virtual IVigrel
    {
    public:
        explicit VigrelImpl(std::shared_ptr<IManifestWrapper> manifestWrapper) :
            manifestWrapper_(std::move(manifestWrapper))
        {
        }

        VerifySignature verify(const std::string& productFolder) const override;

    private:
        std::shared_ptr<IManifestWrapper> manifestWrapper_;
    };
} // namespace ZylDownloader::zyldownloaderdata
