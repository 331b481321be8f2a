#pragma once

#include "Common/Policy/UpdateSettings.h"

#include <string>
#include <vector>

namespace ZylDownloader
{
    // The installed product around an update: the product service ("tarvex-wdr", through
    // systemctl), the watchdog's view of single components (hutctl), the tracker file of
    // updated components, and the forced-update decision. Child processes run one at a time
    // through the support library's process runner; a child that outlives its wait is killed.
    class ZylDownloaderUtils
    {
    public:
        // Gives the lock file to root and the product group, mode 0660, so that the update
        // scheduler can take the same lock. Without the product group (a run from the
        // installer) nothing changes.
        static void allowUpdateSchedulerAccess(const std::string& lockFilePath);

        // "systemctl status tarvex-wdr" exits 0 within 2 s.
        static bool isProductRunning();
        // "systemctl stop tarvex-wdr", at most 60 s; the outcome is only logged.
        static void stopProduct();
        // "systemctl restart tarvex-wdr", at most 60 s: its exit code, -1 when it did not run.
        static int startProduct();

        // "hutctl isrunning <component>" exits 0 within 2 s.
        static bool isComponentIsRunning(const std::string& component);
        // Up to 30 queries of isComponentIsRunning, back to back.
        static bool waitForComponentToRun(const std::string& component);
        // The product lines of the tracker file ("component,line" lines) whose component does
        // not run; empty without a tracker file or when it cannot be read (a warning).
        static std::vector<std::string> checkUpdatedComponentsAreRunning();

        // A subscription (primary or not) is pinned to a fixed version.
        static bool isEndpointPaused(const Common::Policy::UpdateSettings& settings);
        // The settings ask for a forced update that has not run yet (its marker is absent).
        // A setting that is off removes its marker, so switching it on again forces once more.
        static bool checkIfWeShouldForceUpdates(const Common::Policy::UpdateSettings& settings);
    };
} // namespace ZylDownloader
