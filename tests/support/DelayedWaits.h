#pragma once

#include <chrono>

namespace TestSupport
{
    // While one of these lives, every pthread_cond_wait of this process (what
    // std::condition_variable::wait calls) first sleeps for `pause`, with the mutex still held,
    // and then waits. Code that changes a wait's condition only under the wait's mutex cannot
    // tell the difference: nobody can change the condition during the pause, so a notification
    // either comes before the waiter tests its condition or after it has started to wait. Code
    // that changes a condition without the mutex loses the wake-up whenever the change falls
    // into the pause, which turns a rare hang into a frequent one. For tests of thread
    // hand-overs; run the code under test in a child (runInChild) with a time-out of its own, so
    // that a hang fails the test rather than blocking the suite.
    //
    // The switch is process-wide and applies to every thread while it lives; the previous
    // setting comes back when it ends. It works by defining pthread_cond_wait in the test program
    // (this file is linked in only by programs that use the switch), which forwards to
    // ThreadSanitizer's interceptor of it in a build that has one, else to the C library's.
    // Timed waits are not affected.
    class ScopedDelayedWaits
    {
    public:
        explicit ScopedDelayedWaits(std::chrono::microseconds pause = std::chrono::milliseconds(2));
        ~ScopedDelayedWaits();
        ScopedDelayedWaits(const ScopedDelayedWaits&) = delete;
        ScopedDelayedWaits& operator=(const ScopedDelayedWaits&) = delete;

    private:
        std::chrono::microseconds previous_;
    };
} // namespace TestSupport
