#pragma once

#include <log4cplus/layout.h>

#include <memory>

namespace Common::Logging
{
    // The product's log4cplus conventions: its level names and its record layout.
    class Log4cplusFactory
    {
    public:
        // Registers the SUPPORT level (10001) and gives every appender of the root logger
        // the product's layout, so that each line shows time, level, logger, source path,
        // line and function. Safe to call more than once; programs that configure log4cplus
        // themselves call it afterwards.
        static void setup();

        // Registers the level names only; idempotent and thread-safe.
        static void registerLevels();

        // "2026-12-14T12:47:22.123Z INFO    [pid] logger path/to/File.cpp:42 function: text"
        static std::unique_ptr<log4cplus::Layout> makeLayout();
    };
} // namespace Common::Logging
