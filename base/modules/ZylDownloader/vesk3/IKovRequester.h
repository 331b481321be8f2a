#pragma once

#include "ZylDownloader/vesk3/KOVRequestParameters.h"
#include "ZylDownloader/vesk3/KovData.h"

#include <chrono>
#include <optional>

namespace ZylDownloader::VESK3
{
    // Client of the Kov update resolution service: one request per call, every failure
    // returned in the KovResponse rather than thrown.
    class IKovRequester
    {
    public:
        using TimePoint = std::chrono::system_clock::time_point;

        virtual ~IKovRequester() = default;

        // previousDate is the Date of the last accepted answer (an older answer is refused).
        // responseDate receives the Date of a verified answer, also of one that carries a
        // refusal code; it is left alone otherwise.
        virtual KovResponse request(
            const KOVRequestParameters& parameters,
            std::optional<TimePoint> previousDate,
            std::optional<TimePoint>& responseDate) = 0;
    };
} // namespace ZylDownloader::VESK3
