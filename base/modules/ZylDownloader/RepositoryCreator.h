#pragma once

#include "ZylDownloader/zyldownloaderdata/IRepository.h"

#include <functional>

namespace ZylDownloader
{
    using RepositoryCreator = std::function<zyldownloaderdata::IRepositoryPtr()>;

    // The repository of an update run, made by the current creator (by default the
    // process-wide repository factory). Tests put their own creator in place.
    zyldownloaderdata::IRepositoryPtr createRepository();
    void replaceRepositoryCreator(RepositoryCreator creator);
    void restoreRepositoryCreator();
} // namespace ZylDownloader
