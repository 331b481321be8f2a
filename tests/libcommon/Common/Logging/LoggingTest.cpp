/*
 * Tests the logging layer. LOG macros record the repository-relative source file, the line and the
 * function. SUPPORT is a level one above DEBUG that log4cplus knows by name, and message text is
 * evaluated only when its level is enabled. FileLoggingSetup sends every logger to
 * logs/base/<program>.log under the install root for its lifetime and then restores the root
 * level. Log4cplusFactory::setup gives the product layout to appenders that were already attached.
 * Tests that change the shared root logger's level or appenders put them back before they end.
 */
#include "Common/Logging/FileLoggingSetup.h"
#include "Common/Logging/Log4cplusFactory.h"
#include "Common/Logging/Logger.h"
#include "Common/Logging/LoggingMacros.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedInstallRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <log4cplus/fileappender.h>
#include <log4cplus/loglevel.h>

namespace
{
    using namespace Common::Logging;
    using ::testing::HasSubstr;

    TEST(LoggingTest, RecordsCarrySourcePathLineAndFunction)
    {
        TestSupport::LogCapture logs;
        auto logger = getLogger("zyldownloader");
        // __LINE__ + 1 is the line of the macro call below.
        int line = __LINE__ + 1;
        LOGSUPPORT(logger, "Output of child: " << 42);

        auto found = logs.find("zyldownloader", SUPPORT_LOG_LEVEL, "Output of child: 42");
        ASSERT_EQ(found.size(), 1U) << logs.dump();
        // The recorded file is relative to the repository root, not absolute.
        EXPECT_EQ(found[0].file, "tests/libcommon/Common/Logging/LoggingTest.cpp");
        EXPECT_EQ(found[0].line, line);
        // Google Test runs each test's code in a member function named TestBody.
        EXPECT_EQ(found[0].function, "TestBody");
    }

    TEST(LoggingTest, LevelsAreTheLog4cplusNumbersWithSupportJustAboveDebug)
    {
        getLogger("any");
        EXPECT_EQ(SUPPORT_LOG_LEVEL, log4cplus::DEBUG_LOG_LEVEL + 1);
        EXPECT_EQ(log4cplus::getLogLevelManager().toString(SUPPORT_LOG_LEVEL), "SUPPORT");
        EXPECT_EQ(log4cplus::getLogLevelManager().fromString("SUPPORT"), SUPPORT_LOG_LEVEL);
        EXPECT_EQ(log4cplus::getLogLevelManager().toString(log4cplus::WARN_LOG_LEVEL), "WARN");
        // getInstance and getLogger reach the same named logger.
        EXPECT_EQ(getInstance("DownloadReport").getName(), getLogger("DownloadReport").getName());
    }

    TEST(LoggingTest, TextIsBuiltOnlyWhenTheLevelIsEnabled)
    {
        auto logger = getLogger("lazy");
        // With an INFO threshold, DEBUG and SUPPORT are both below it, so only LOGINFO runs text()
        // and the count ends at 1.
        logger.setLogLevel(log4cplus::INFO_LOG_LEVEL);
        int evaluated = 0;
        auto text = [&] {
            ++evaluated;
            return "x";
        };
        LOGDEBUG(logger, text());
        LOGSUPPORT(logger, text());
        LOGINFO(logger, text());
        // NOT_SET makes the logger inherit its parent's level again, undoing the change for later
        // tests.
        logger.setLogLevel(log4cplus::NOT_SET_LOG_LEVEL);
        EXPECT_EQ(evaluated, 1);
    }

    TEST(FileLoggingSetupTest, WritesEveryLoggerToTheProgramsLogFileWhileItLives)
    {
        TestSupport::ScopedInstallRoot root;
        auto previousLevel = log4cplus::Logger::getRoot().getLogLevel();
        std::string path;
        {
            FileLoggingSetup setup("zyldownloader", false);
            path = setup.logFilePath();
            // The log path is built from the install root and the program name.
            EXPECT_EQ(path, root.dir() / "logs/base/zyldownloader.log");
            LOGINFO(getLogger("zyldownloader"), "ZylDownloader 1.5.0 started");
            LOGSUPPORT(getLogger("ZylDownloaderVESK3"), "exception detail");
        }
        // Logged after the set-up was destroyed, so it must not reach the file.
        LOGERROR(getLogger("zyldownloader"), "after the set-up ended");
        EXPECT_EQ(log4cplus::Logger::getRoot().getLogLevel(), previousLevel);

        std::string content = root.dir().readFile("logs/base/zyldownloader.log");
        // Level names are padded to seven characters, the length of "SUPPORT", before the bracket.
        EXPECT_THAT(content, HasSubstr("INFO    [")) << content;
        EXPECT_THAT(content, HasSubstr("zyldownloader tests/libcommon/Common/Logging/LoggingTest.cpp:"));
        EXPECT_THAT(content, HasSubstr("TestBody: ZylDownloader 1.5.0 started\n"));
        EXPECT_THAT(content, HasSubstr("SUPPORT [")) << content;
        EXPECT_THAT(content, HasSubstr("exception detail"));
        EXPECT_THAT(content, ::testing::Not(HasSubstr("after the set-up ended")));
    }

    TEST(Log4cplusFactoryTest, SetupGivesExistingAppendersTheProductLayout)
    {
        TestSupport::TempDir dir;
        auto file = dir / "console.log";
        // The shared appender pointer takes ownership of the released FileAppender.
        log4cplus::SharedAppenderPtr appender(std::make_unique<log4cplus::FileAppender>(file).release());
        auto root = log4cplus::Logger::getRoot();
        root.addAppender(appender);
        auto previousLevel = root.getLogLevel();
        // WARN lets the warning below through.
        root.setLogLevel(log4cplus::WARN_LOG_LEVEL);

        Log4cplusFactory::setup();
        LOGWARN(getLogger("register_ondra"), "warned");
        // Detaching and closing the appender before the file is read ensures that nothing is still
        // buffered.
        root.removeAppender(appender);
        appender->close();
        root.setLogLevel(previousLevel);

        // The layout is a UTC timestamp with milliseconds, the padded level, a bracketed number,
        // the logger, file:line, and the function followed by the message.
        EXPECT_THAT(dir.readFile("console.log"), ::testing::MatchesRegex(
            "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}\\.[0-9]{3}Z WARN    \\[[0-9]+\\] register_ondra "
            "tests/libcommon/Common/Logging/LoggingTest.cpp:[0-9]+ TestBody: warned\n"));
    }
} // namespace
