#pragma once

#include "ZylDownloader/zyldownloaderdata/DownloadedProduct.h"

#include <string>
#include <vector>

namespace ZylDownloader::zyldownloaderdata
{
    class InstalledFeaturesUpdate
    {
    public:
        // Records as installed every requested feature, in request order, that no failed
        // product (error status not 0) provides. Failures are logged, never thrown; the file
        // then keeps its old content.
        void writeSuccessfullyInstalledFeatures(
            const std::vector<DownloadedProduct>& products,
            std::vector<std::string> requestedFeatures);
    };
} // namespace ZylDownloader::zyldownloaderdata
