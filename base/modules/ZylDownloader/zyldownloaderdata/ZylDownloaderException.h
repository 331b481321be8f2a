#pragma once

#include "Common/Exceptions/IException.h"

namespace ZylDownloader::zyldownloaderdata
{
    // A failure of the downloader's own run that ends it (bad output path, invalid settings).
    class ZylDownloaderException : public Common::Exceptions::IException
    {
    public:
        using Common::Exceptions::IException::IException;
        ~ZylDownloaderException() override;
    };
} // namespace ZylDownloader::zyldownloaderdata
