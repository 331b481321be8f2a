/*
 * Sleeps for a millisecond count by splitting it into the seconds and nanoseconds that nanosleep
 * takes.
 */
#include "tarvlib/vesk3/Pause.h"

#include <cerrno>
#include <ctime>

namespace tarvlib::vesk3
{
    void PauseFor(std::int64_t milliseconds)
    {
        if (milliseconds <= 0)
        {
            return;
        }
        // Example: 1500 ms becomes 1 s and 500000000 ns.
        timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
        // nanosleep writes the unslept rest back into `left`, so after EINTR only the remainder is
        // slept; any other error ends the wait.
        while (::nanosleep(&left, &left) != 0 && errno == EINTR)
        {
        }
    }
} // namespace tarvlib::vesk3
