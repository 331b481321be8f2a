#include "Common/UpdateUtilities/DefaultFileMode.h"

#include <fstream>
#include <string>

namespace UpdateUtilities
{
    namespace
    {
        // The process's file-creation mask, read without changing it (umask(2) can only
        // swap it).
        mode_t currentUmask()
        {
            std::ifstream status("/proc/self/status");
            std::string line;
            while (std::getline(status, line))
            {
                if (line.rfind("Umask:", 0) == 0)
                {
                    return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
                }
            }
            return 022;
        }
    } // namespace

    mode_t defaultFileMode()
    {
        return 0666 & ~currentUmask();
    }
} // namespace UpdateUtilities
