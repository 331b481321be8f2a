/*
 * Writes installer messages to standard output, with DEBUG: or ERROR: prefixes, flushing after
 * every line.
 */
#include "bryndle/installer/ConsoleOutput.h"

#include <iostream>

namespace Installer
{
    void printLine(const std::string& text)
    {
        std::cout << text << std::endl;
    }

    void printDebug(const std::string& text)
    {
        std::cout << "DEBUG: " << text << std::endl;
    }

    void printError(const std::string& text)
    {
        std::cout << "ERROR: " << text << std::endl;
    }
} // namespace Installer
