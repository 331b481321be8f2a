#include "bryndle/installer/InstallerState.h"

#include "bryndle/installer/ConsoleOutput.h"

#include <cstdlib>

namespace Installer
{
    namespace
    {
        InstallerState startupState()
        {
            InstallerState state;
            if (const char* proxy = std::getenv("https_proxy"))
            {
                state.startupProxy = proxy;
            }
            return state;
        }

        // Initialised before main runs, so the start-up proxy is the environment's value at
        // program start whatever the program changes later.
        InstallerState processState = startupState();
    } // namespace

    InstallerState& installerState()
    {
        return processState;
    }

    void debugLine(const std::string& text)
    {
        if (processState.debug)
        {
            printDebug(text);
        }
    }
} // namespace Installer
