#pragma once

#include <ctime>
#include <string>

namespace ZylDownloader::zyldownloaderdata
{
    // Start and finish time of an update run; -1 means unset.
    class TimeTracker
    {
    public:
        void setStartTime(std::time_t time) { startTime_ = time; }
        void setFinishTime(std::time_t time) { finishTime_ = time; }
        // The times as the report shows them (TimeUtils::fromTime; "" when unset).
        std::string getStartTime() const;
        std::string getFinishTime() const;

    private:
        std::time_t startTime_ = -1;
        std::time_t finishTime_ = -1;
    };
} // namespace ZylDownloader::zyldownloaderdata
