#pragma once

#include <string>

namespace TestSupport
{
    // The programs trust only the system CA bundle. To let a child process trust a test CA
    // without touching the machine's trust store, the child moves into a private mount
    // namespace and bind-mounts the test bundle over the system bundle there; the host and
    // every other process keep seeing the real file.

    // The system bundle that the override covers.
    inline constexpr const char* SystemCaBundlePath = "/etc/ssl/certs/ca-certificates.crt";

    // For a forked child, before it execs the program under test: unshare(CLONE_NEWNS), make
    // every mount private (so nothing propagates back to the host), then bind `bundle` over
    // SystemCaBundlePath. Throws std::system_error naming the step that failed.
    void overrideSystemCaBundle(const std::string& bundle);

    // Tries the override in a throw-away child. Empty when it works; otherwise why it cannot
    // be done here (for example not root, or no system bundle to cover), for GTEST_SKIP.
    std::string systemCaBundleOverrideUnavailable(const std::string& bundle);
} // namespace TestSupport
