#pragma once

namespace tarvlib::filesystem
{
    // Takes an exclusive flock on the descriptor without waiting; false when it is held elsewhere
    // or the descriptor is bad.
    bool TryLock(int fd);
    // Releases the flock; false on failure.
    bool Unlock(int fd);
} // namespace tarvlib::filesystem
