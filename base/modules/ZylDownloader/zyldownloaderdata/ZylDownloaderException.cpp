/*
 * Gives ZylDownloaderException its out-of-line destructor, which anchors the class's vtable in
 * this one translation unit.
 */
#include "ZylDownloader/zyldownloaderdata/ZylDownloaderException.h"

namespace ZylDownloader::zyldownloaderdata
{
    ZylDownloaderException::~ZylDownloaderException() = default;
} // namespace ZylDownloader::zyldownloaderdata
