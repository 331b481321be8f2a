/*
 * Formats the run's start and finish times for the report through TimeUtils::fromTime; the unset
 * value -1 is passed to it as is.
 */
#include "ZylDownloader/zyldownloaderdata/TimeTracker.h"

#include "Common/UtilityImpl/TimeUtils.h"

namespace ZylDownloader::zyldownloaderdata
{
    std::string TimeTracker::getStartTime() const
    {
        return Common::UtilityImpl::TimeUtils::fromTime(startTime_);
    }

    std::string TimeTracker::getFinishTime() const
    {
        return Common::UtilityImpl::TimeUtils::fromTime(finishTime_);
    }
} // namespace ZylDownloader::zyldownloaderdata
