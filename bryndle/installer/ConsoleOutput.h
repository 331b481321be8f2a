#pragma once

#include <string>

namespace Installer
{
    // The installer's console output, each line written to standard output and flushed.
    // Callers never pass credentials: proxies are shown with their user information masked.
    void printLine(const std::string& text);
    // "DEBUG: " + text; callers call it only while the DEBUG switch is on.
    void printDebug(const std::string& text);
    // "ERROR: " + text.
    void printError(const std::string& text);
} // namespace Installer
