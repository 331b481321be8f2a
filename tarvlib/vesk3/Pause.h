#pragma once

#include <cstdint>

namespace tarvlib::vesk3
{
    // Sleeps the calling thread for that many milliseconds (nothing for 0 or less); a sleep cut
    // short by a signal is resumed for the time left.
    void PauseFor(std::int64_t milliseconds);
} // namespace tarvlib::vesk3
