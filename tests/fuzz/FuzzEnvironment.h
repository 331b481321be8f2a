#pragma once

#include "tests/fuzz/FuzzFiles.h"

#include <log4cplus/hierarchy.h>
#include <log4cplus/logger.h>
#include <log4cplus/nullappender.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

// What targets of readers that take the installation root need: the installation root pointed
// into the private folder of FuzzFiles.h, and log4cplus
// records formatted (so the log text of every path runs) but thrown away.
namespace FuzzSupport
{
    // Points TARVEX_INSTALL at a folder below the private folder, so that every path of the
    // path manager lies there, and makes its temporary folder. Returns that root.
    inline const std::filesystem::path& installRoot()
    {
        static const std::filesystem::path root = [] {
            auto path = privateFolder() / "install";
            // The path manager's temporary folder, for atomic writes.
            std::filesystem::create_directories(path / "tmp");
            ::setenv("TARVEX_INSTALL", path.c_str(), 1);
            return path;
        }();
        return root;
    }

    inline void discardLogRecords()
    {
        static const bool done = [] {
            auto root = log4cplus::Logger::getRoot();
            root.removeAllAppenders();
            root.addAppender(log4cplus::SharedAppenderPtr(std::make_unique<log4cplus::NullAppender>().release()));
            root.setLogLevel(log4cplus::ALL_LOG_LEVEL);
            return true;
        }();
        (void)done;
    }

    // Console output of code that prints for an operator (std::cout); a run would otherwise
    // write lines for every input.
    inline void discardStandardOutput()
    {
        std::cout.setstate(std::ios::badbit);
    }
} // namespace FuzzSupport
