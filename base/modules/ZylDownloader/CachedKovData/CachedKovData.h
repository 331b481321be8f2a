#pragma once

#include "Common/Exceptions/IException.h"

#include <chrono>
#include <optional>

namespace ZylDownloader
{
    // The two moments of the last successful Kov refresh, kept between runs in the path
    // manager's cached Kov data file as {"issuedAt":<seconds>|null,"refreshedAt":<seconds>|null}
    // (whole seconds since 1970-01-01 UTC).
    struct CachedKovData
    {
        using TimePoint = std::chrono::system_clock::time_point;

        class LoadException : public Common::Exceptions::IException
        {
        public:
            using Common::Exceptions::IException::IException;
        };

        class SaveException : public Common::Exceptions::IException
        {
        public:
            using Common::Exceptions::IException::IException;
        };

        // The Date of the last accepted answer; a later answer must not be older.
        std::optional<TimePoint> issuedAt;
        // When the last successful refresh began.
        std::optional<TimePoint> refreshedAt;

        // A missing file gives both members empty. A member that is missing or null is empty,
        // and so is one whose seconds do not fit the clock; a fraction of a second is dropped.
        // Throws LoadException for an unreadable file, text that is not a JSON object, or a
        // member that is neither a number nor null.
        static CachedKovData Load();

        // Replaces the file atomically (a new file renamed over it, with the mode a plain write
        // would give); the seconds are truncated towards zero. Throws SaveException.
        static void Save(const CachedKovData& data);
    };
} // namespace ZylDownloader
