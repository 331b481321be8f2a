/*
 * Supplies the waits used between repeated console requests. Test-seam builds can override them
 * through environment variables. Also provides a sleep that resumes after a signal interrupts it.
 */
#include "OndraRegistrationMain/RetryTiming.h"

#include <cerrno>
#include <ctime>

#ifdef TARVEX_TEST_SEAMS
#include "Common/OSUtilities/ISystemUtils.h"

#include <algorithm>
#include <cctype>
#include <optional>
#endif

namespace OndraRegistration
{
#ifdef TARVEX_TEST_SEAMS
    namespace
    {
        // Accepts only 1 to 9 decimal digits, so "250" gives 250 ms, while "", "-5", "1e3" or a
        // ten-digit value fall back to the default. Nine digits always fit stol.
        std::optional<std::chrono::milliseconds> testSetting(const std::string& name)
        {
            const auto value = OSUtilities::systemUtils()->getEnvironmentVariable(name);
            if (value.empty() || value.size() > 9 ||
                !std::all_of(value.begin(), value.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
            {
                return std::nullopt;
            }
            return std::chrono::milliseconds(std::stol(value));
        }
    } // namespace
#endif

    RetryTiming retryTiming()
    {
        RetryTiming timing;
#ifdef TARVEX_TEST_SEAMS
        timing.pause = testSetting("TARVEX_TEST_RETRY_PAUSE_MS").value_or(timing.pause);
        timing.chunkDeadline = testSetting("TARVEX_TEST_CHUNK_DEADLINE_MS").value_or(timing.chunkDeadline);
#endif
        return timing;
    }

    void sleepFor(std::chrono::milliseconds duration)
    {
        // Zero or negative durations return at once, so a test pause of 0 removes the waits.
        if (duration.count() <= 0)
        {
            return;
        }
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
        // Splits the duration for timespec: 5250 ms becomes 5 s plus 250 ms, and the remainder is
        // scaled to 250000000 ns.
        timespec remaining{ static_cast<std::time_t>(seconds.count()),
                            static_cast<long>((duration - seconds).count()) * 1000000L };
        // nanosleep writes the unslept time back into remaining, so each retry after EINTR sleeps
        // only what is left. Any other error ends the wait.
        while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR)
        {
        }
    }
} // namespace OndraRegistration
