#pragma once

#include <optional>
#include <string>

namespace Installer
{
    // Process-wide state of the installer, set once by inner_main and read by its steps.
    struct InstallerState
    {
        // On when DEBUG_BRYNDLE exists (any value, the empty one included).
        bool debug = false;
        // https_proxy as it was when the program started (before main); none when unset.
        std::optional<std::string> startupProxy;
        // The console URL that the pre-check contacts.
        std::string consoleUrl;
        // CA file of the pre-check's TLS peer check; empty: libcurl's default trust store.
        // Only tests set it.
        std::string precheckCaFile;
    };

    InstallerState& installerState();

    // Prints "DEBUG: " + text while the DEBUG switch is on.
    void debugLine(const std::string& text);
} // namespace Installer
