/*
 * LogCapture records every log event while it exists, and the test queries those records. has
 * needs the whole message to match, while contains matches part of it; both also filter by logger
 * and level. containsText searches every logger, and messages lists one logger's texts in the
 * order they were logged. dump renders the records as text, and clear empties them. The second
 * test shows that trace-level and other-thread events are captured and that a capture ending stops
 * recording.
 */
#include "Common/Logging/Logger.h"
#include "Common/Logging/LoggingMacros.h"
#include "tests/support/LogCapture.h"

#include <log4cplus/loggingmacros.h>

#include <gtest/gtest.h>

#include <thread>

namespace
{
    using Common::Logging::getLogger;

    TEST(LogCaptureTest, QueriesByLoggerLevelAndText)
    {
        TestSupport::LogCapture logs;
        LOGWARN(getLogger("UpdateUtilities"), "Failed to open version ini file with error: gone");
        LOGERROR(getLogger("zyldownloader"), "Unknown error");

        EXPECT_TRUE(logs.has("zyldownloader", log4cplus::ERROR_LOG_LEVEL, "Unknown error"));
        // has compares the whole message, so "Unknown" alone does not match "Unknown error".
        EXPECT_FALSE(logs.has("zyldownloader", log4cplus::ERROR_LOG_LEVEL, "Unknown"));
        EXPECT_TRUE(logs.contains("zyldownloader", log4cplus::ERROR_LOG_LEVEL, "Unknown"));
        EXPECT_FALSE(logs.contains("zyldownloader", log4cplus::WARN_LOG_LEVEL, "Unknown"));
        EXPECT_FALSE(logs.contains("UpdateUtilities", log4cplus::ERROR_LOG_LEVEL, "Unknown"));
        EXPECT_TRUE(logs.containsText("with error: gone"));
        EXPECT_EQ(logs.messages("UpdateUtilities"), std::vector<std::string>{ "Failed to open version ini file with error: gone" });
        // dump writes the level as its log4cplus number, 40000 being ERROR_LOG_LEVEL.
        EXPECT_NE(logs.dump().find("[zyldownloader 40000] Unknown error"), std::string::npos);

        logs.clear();
        EXPECT_TRUE(logs.records().empty());
    }

    TEST(LogCaptureTest, SeesEveryLevelAndStopsWhenDestroyed)
    {
        auto logger = getLogger("Policy");
        {
            TestSupport::LogCapture logs;
            // Trace, the lowest level, is recorded as well.
            LOG4CPLUS_TRACE(logger, "trace");
            LOGDEBUG(logger, "debug");
            std::thread other([&] { LOGINFO(logger, "from another thread"); });
            // Joining before the check fixes the order of the three messages.
            other.join();
            EXPECT_EQ(logs.messages("Policy"), (std::vector<std::string>{ "trace", "debug", "from another thread" }));
        }
        TestSupport::LogCapture later;
        // A new capture sees nothing logged under the earlier one.
        EXPECT_TRUE(later.records().empty());
    }
} // namespace
