#pragma once

#include <chrono>
#include <ctime>
#include <memory>

namespace Common::UtilityImpl
{
    // The wall clock behind TimeUtils::getCurrTime, replaceable in tests.
    class ITime
    {
    public:
        virtual ~ITime() = default;
        virtual std::chrono::system_clock::time_point now() const = 0;
    };

    void replaceTimeSource(std::unique_ptr<ITime> replacement);
    void restoreTimeSource();

    // Puts a test's clock in place for the life of this object.
    class ScopedReplaceITime
    {
    public:
        explicit ScopedReplaceITime(std::unique_ptr<ITime> replacement) { replaceTimeSource(std::move(replacement)); }
        ~ScopedReplaceITime() { restoreTimeSource(); }
        ScopedReplaceITime(const ScopedReplaceITime&) = delete;
        ScopedReplaceITime& operator=(const ScopedReplaceITime&) = delete;
    };
} // namespace Common::UtilityImpl
