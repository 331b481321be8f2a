#pragma once

#include <chrono>

namespace OndraRegistration
{
    // The waits between the installer's repeated requests to the console.
    struct RetryTiming
    {
        // Between two JWT requests and between two policy-chunk requests.
        std::chrono::milliseconds pause{ 5000 };
        // How long failing policy-chunk requests are repeated.
        std::chrono::milliseconds chunkDeadline{ 900000 };
    };

    // The product's waits: 5 s pauses and a 900 s chunk deadline. A build with the test seams
    // (TARVEX_TEST_SEAMS) also reads TARVEX_TEST_RETRY_PAUSE_MS and
    // TARVEX_TEST_CHUNK_DEADLINE_MS (decimal milliseconds; another value is ignored), so that
    // end-to-end runs of the program need not wait minutes; any other build has no such
    // settings.
    RetryTiming retryTiming();

    // Sleeps the whole duration, even when a signal interrupts the sleep.
    void sleepFor(std::chrono::milliseconds duration);
} // namespace OndraRegistration
