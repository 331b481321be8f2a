/*
 * Lets a process trust a test CA bundle by giving it a private mount namespace and bind-mounting
 * the bundle over the system bundle there. It also probes, in a throw-away child, whether that
 * works on this machine. The probe runs the very override a real child would run, so its failure
 * reason is the message of the step that failed.
 */
#include "tests/support/SystemCaBundleOverride.h"

#include "tests/support/ChildProcess.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace TestSupport
{
    void overrideSystemCaBundle(const std::string& bundle)
    {
        if (::unshare(CLONE_NEWNS) != 0)
        {
            throw std::system_error(errno, std::generic_category(), "unshare(CLONE_NEWNS)");
        }
        // Without first making every mount private (recursively from "/"), the bind mount made in
        // the new namespace could propagate back through shared mounts to the host.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        {
            throw std::system_error(errno, std::generic_category(), "making the mounts private");
        }
        if (::mount(bundle.c_str(), SystemCaBundlePath, nullptr, MS_BIND, nullptr) != 0)
        {
            throw std::system_error(
                errno, std::generic_category(), "bind-mounting " + bundle + " over " + SystemCaBundlePath);
        }
    }

    std::string systemCaBundleOverrideUnavailable(const std::string& bundle)
    {
        if (!std::filesystem::is_regular_file(SystemCaBundlePath))
        {
            return std::string("no system CA bundle at ") + SystemCaBundlePath + " to cover";
        }
        // The probe runs in a child so the test process keeps its own namespace and the real
        // bundle. A step's std::system_error text is written to stderr and the child exits with 1;
        // any other exit code counts as failure too.
        const ChildOutcome outcome = runInChild([&bundle] {
            try
            {
                overrideSystemCaBundle(bundle);
                return 0;
            }
            catch (const std::system_error& e)
            {
                std::cerr << e.what();
                return 1;
            }
        });
        return outcome.exitCode == 0 ? std::string{} : "cannot override the system CA bundle: " + outcome.err;
    }
} // namespace TestSupport
