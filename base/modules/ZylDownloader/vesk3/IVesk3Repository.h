#pragma once

#include "ZylDownloader/zyldownloaderdata/IRepository.h"

namespace ZylDownloader::zyldownloaderdata
{
    // The repository over the Vesk3 package repository; adds nothing to IRepository.
    class IVesk3Repository : public IRepository
    {
    };
} // namespace ZylDownloader::zyldownloaderdata
