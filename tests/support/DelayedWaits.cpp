#include "tests/support/DelayedWaits.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <pthread.h>
#include <thread>

namespace
{
    using WaitFunction = int (*)(pthread_cond_t*, pthread_mutex_t*);

    std::atomic<std::chrono::microseconds::rep> pauseMicroseconds{0};

    // The definition this file's pthread_cond_wait stands in front of. Under ThreadSanitizer
    // that is its interceptor, which must see every wait: it has no symbol version, and a
    // versioned lookup skips it, so it is asked for by its own name first. Otherwise the C
    // library's of the current ABI, version GLIBC_2.3.2 (the C library keeps an older one too).
    WaitFunction nextWait()
    {
        static std::atomic<WaitFunction> next{nullptr};
        WaitFunction found = next.load();
        if (found == nullptr)
        {
            void* symbol = ::dlsym(RTLD_DEFAULT, "__interceptor_pthread_cond_wait");
            if (symbol == nullptr)
            {
                symbol = ::dlvsym(RTLD_NEXT, "pthread_cond_wait", "GLIBC_2.3.2");
            }
            if (symbol == nullptr)
            {
                std::abort();
            }
            found = reinterpret_cast<WaitFunction>(symbol);
            next.store(found);
        }
        return found;
    }
} // namespace

extern "C" int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex)
{
    const std::chrono::microseconds pause(pauseMicroseconds.load());
    if (pause.count() > 0)
    {
        std::this_thread::sleep_for(pause);
    }
    return nextWait()(condition, mutex);
}

namespace TestSupport
{
    ScopedDelayedWaits::ScopedDelayedWaits(std::chrono::microseconds pause)
        : previous_(pauseMicroseconds.exchange(pause.count()))
    {
        nextWait(); // looked up before the threads under test start waiting
    }

    ScopedDelayedWaits::~ScopedDelayedWaits() { pauseMicroseconds.store(previous_.count()); }
} // namespace TestSupport
