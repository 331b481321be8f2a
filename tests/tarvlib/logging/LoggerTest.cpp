/*
 * Tests drive a private Logger through a recording callback sink, the stream sink and the shared
 * rolling file sink, then the default instance, LogPrintf and VFormat. Each fixture test starts
 * from a fresh logger whose level is Off until a sink is set. The logger's level follows the
 * lowest level among its sinks, and the logging macros skip building a statement below that level.
 * The callback sink appends each entry and message to captured, so assertions read records in the
 * order they were delivered.
 */
#include "tarvlib/logging/LogPrintf.h"
#include "tarvlib/logging/LogStream.h"
#include "tarvlib/logging/Logger.h"
#include "tarvlib/logging/RollingFileOps.h"
#include "tarvlib/logging/VFormat.h"
#include "tests/support/TarvlibLogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tarvlib::logging;

namespace
{
    // One delivered record: the metadata the logger filled in and the finished message text.
    struct Captured
    {
        LogEntry entry;
        std::string message;
    };

    // A logger of its own with a callback sink that records everything it is given.
    class LoggerTest : public ::testing::Test
    {
    protected:
        void InstallCallback(LogLevel level)
        {
            // The lambda captures this, so it must not outlive the fixture; each call appends, so
            // captured keeps delivery order.
            logger.SetCallbackSink(level, [this](const LogEntry& e, const std::string& m) { captured.push_back({e, m}); });
        }

        Logger logger;
        std::vector<Captured> captured;
    };

    // Reads the whole file in binary so tabs and line ends come back exactly as written.
    std::string ReadText(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
} // namespace

TEST_F(LoggerTest, WithoutSinksIsOffAndStatementsDoNotEvaluate)
{
    EXPECT_EQ(logger.GetLevel(), LogLevel::Off);
    int evaluated = 0;
    auto sideEffect = [&] { return ++evaluated; };
    // Even an Alert statement is skipped with no sink installed: the streamed operands, and so
    // sideEffect, are never evaluated.
    TARVLIB_LOG_TO(logger, LogLevel::Alert) << "value " << sideEffect();
    EXPECT_EQ(evaluated, 0);
}

TEST_F(LoggerTest, LevelIsTheLowestSinkLevel)
{
    InstallCallback(LogLevel::Warning);
    EXPECT_EQ(logger.GetLevel(), LogLevel::Warning);
    // A stream sink at Info lowers the combined level below the callback's Warning; removing it
    // restores Warning, and removing the last sink returns to Off.
    logger.SetStreamSink(LogLevel::Info, -1);
    EXPECT_EQ(logger.GetLevel(), LogLevel::Info);
    logger.RemoveStreamSink();
    EXPECT_EQ(logger.GetLevel(), LogLevel::Warning);
    logger.RemoveCallbackSink();
    EXPECT_EQ(logger.GetLevel(), LogLevel::Off);
}

TEST_F(LoggerTest, FilteredStatementsAreNotBuiltAndPassingOnesCarryTheEntry)
{
    InstallCallback(LogLevel::Info);
    int evaluated = 0;
    auto sideEffect = [&] { return ++evaluated; };
    // Debug is below the Info sink level, so the statement is not built and sideEffect never runs.
    TARVLIB_LOG_TO(logger, LogLevel::Debug) << "dropped " << sideEffect();
    EXPECT_EQ(evaluated, 0);

    // The path comes out as its plain text, without the quotes the standard path inserter would
    // add, as the expected message shows.
    TARVLIB_LOG_TO(logger, LogLevel::Error) << "kept " << 42 << ' ' << std::filesystem::path("/a b/c");
    ASSERT_EQ(captured.size(), 1U);
    EXPECT_EQ(captured[0].message, "kept 42 /a b/c");
    EXPECT_EQ(captured[0].entry.level, LogLevel::Error);
    EXPECT_TRUE(captured[0].entry.hasLevel);
    EXPECT_EQ(captured[0].entry.pid, ::getpid());
    EXPECT_EQ(captured[0].entry.thread, static_cast<std::uint64_t>(pthread_self()));
    // milliseconds holds only the part below one second, so it stays within 0 to 999.
    EXPECT_GE(captured[0].entry.milliseconds, 0);
    EXPECT_LE(captured[0].entry.milliseconds, 999);
}

TEST_F(LoggerTest, EmptyStatementLogsNothing)
{
    InstallCallback(LogLevel::Debug);
    // A statement whose text ends up empty is dropped even though Alert passes the Debug sink.
    TARVLIB_LOG_TO(logger, LogLevel::Alert) << "";
    EXPECT_TRUE(captured.empty());
}

TEST_F(LoggerTest, OffEntryPassesAlertAndRecordsWithoutLevelPassEverything)
{
    InstallCallback(LogLevel::Alert);
    logger.Log(LogLevel::Off, "off");
    logger.Log(LogLevel::Error, "error");
    LogEntry unleveled;
    logger.LogRecord(unleveled, "unleveled");
    LogEntry debug;
    debug.hasLevel = true;
    debug.level = LogLevel::Debug;
    logger.LogRecord(debug, "debug");
    // Of the four calls only the Off entry and the record with hasLevel false reach the Alert
    // sink; Error and the leveled Debug record are filtered.
    ASSERT_EQ(captured.size(), 2U);
    EXPECT_EQ(captured[0].message, "off");
    EXPECT_EQ(captured[0].entry.level, LogLevel::Off);
    EXPECT_EQ(captured[1].message, "unleveled");
}

TEST_F(LoggerTest, ThrowingSinkIsSwallowedAndLoggerStaysUsable)
{
    bool fail = true;
    // The sink throws while fail is true; the logger must absorb it, and the next message must
    // still reach the same sink.
    logger.SetCallbackSink(LogLevel::Debug, [&](const LogEntry&, const std::string& m) {
        if (fail)
        {
            throw std::runtime_error("sink failed");
        }
        captured.push_back({{}, m});
    });
    EXPECT_NO_THROW(logger.Log(LogLevel::Info, "first"));
    fail = false;
    logger.Log(LogLevel::Info, "second");
    ASSERT_EQ(captured.size(), 1U);
    EXPECT_EQ(captured[0].message, "second");
}

TEST_F(LoggerTest, InvalidLevelIsRejectedBeforeAnythingChanges)
{
    TestSupport::TempDir dir;
    try
    {
        // Level 6 is outside the enum, so the call throws logic_error before any state changes or
        // any file is created.
        logger.SetSharedRollingFile(dir.path() / "sync.log", static_cast<LogLevel>(6), 1024);
        FAIL() << "no exception";
    }
    catch (const std::logic_error& e)
    {
        EXPECT_STREQ(e.what(), "Invalid tarvlib::logging::LogLevel 6");
    }
    EXPECT_EQ(logger.GetLevel(), LogLevel::Off);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "sync.log"));
}

TEST_F(LoggerTest, SharedRollingFileAtInfoDropsDebugAndWritesLines)
{
    TestSupport::TempDir dir;
    const auto log = dir.path() / "sync.log";
    // A limit of 1 << 20 bytes is far above what this test writes, so nothing rotates.
    logger.SetSharedRollingFile(log, LogLevel::Info, 1 << 20);
    EXPECT_EQ(logger.GetLevel(), LogLevel::Info);
    int evaluated = 0;
    auto sideEffect = [&] { return ++evaluated; };
    TARVLIB_LOG_TO(logger, LogLevel::Debug) << "debug " << sideEffect();
    TARVLIB_LOG_TO(logger, LogLevel::Info) << "line one\nline two";
    logger.RemoveSharedRollingFile();
    EXPECT_EQ(evaluated, 0);
    const std::string text = ReadText(log);
    EXPECT_NE(text.find(" I line one\n\tline two\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("debug"), std::string::npos);
    // The lock file sits beside the log with a .lock suffix and remains after the sink is removed.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "sync.log.lock"));
}

TEST_F(LoggerTest, SamePathChangesOnlyTheLevelAndKeepsTheFirstLimit)
{
    TestSupport::TempDir dir;
    const auto log = dir.path() / "sync.log";
    logger.SetSharedRollingFile(log, LogLevel::Error, 100);
    // Setting the same path again changes only the level; the 100-byte limit from the first call
    // stays, so three 80-byte messages force a rotation.
    logger.SetSharedRollingFile(log, LogLevel::Debug, 1 << 20);
    EXPECT_EQ(logger.GetLevel(), LogLevel::Debug);
    for (int i = 0; i < 3; ++i)
    {
        logger.Log(LogLevel::Debug, std::string(80, 'x'));
    }
    logger.RemoveSharedRollingFile();
    // The 100-byte limit still holds, so the file has rotated.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "sync.1.log"));
}

TEST_F(LoggerTest, RetargetingWritesOutTheOldQueueAndUsesTheNewFile)
{
    TestSupport::TempDir dir;
    logger.SetSharedRollingFile(dir.path() / "first.log", LogLevel::Debug, 1 << 20);
    for (int i = 0; i < 100; ++i)
    {
        logger.Log(LogLevel::Info, "old " + std::to_string(i));
    }
    // Switching to another path first writes every queued line to first.log, so old 99 is there
    // and the next message goes only to second.log.
    logger.SetSharedRollingFile(dir.path() / "second.log", LogLevel::Debug, 1 << 20);
    logger.Log(LogLevel::Info, "new");
    logger.RemoveSharedRollingFile();
    const std::string first = ReadText(dir.path() / "first.log");
    EXPECT_NE(first.find(" I old 99\n"), std::string::npos);
    EXPECT_EQ(first.find("new"), std::string::npos);
    EXPECT_NE(ReadText(dir.path() / "second.log").find(" I new\n"), std::string::npos);
}

TEST(DefaultLogger, GetLoggerIsTheInstanceAndCaptureSeesStatements)
{
    // GetLogger returns the same object as Logger::Instance, so TARVLIB_LOG reaches the capture
    // installed on it.
    EXPECT_EQ(&GetLogger(), &Logger::Instance());
    TestSupport::TarvlibLogCapture capture(LogLevel::Info);
    TARVLIB_LOG(LogLevel::Info) << "through " << "the default";
    TARVLIB_LOG(LogLevel::Debug) << "filtered";
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"through the default"});
}

TEST(LogPrintf, FormatsIntoTheStatement)
{
    TestSupport::TarvlibLogCapture capture;
    // TARVLIB_LOG_BLOCK names the statement line, and LogPrintf formats printf-style text into it.
    TARVLIB_LOG_BLOCK(line, LogLevel::Debug)
    {
        LogPrintf(line, "curl_easy_setopt(%d, \"%s\") // %ld", 10002, "url", 5L);
    }
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"curl_easy_setopt(10002, \"url\") // 5"});
}

namespace
{
    // VFormat takes a va_list, which only a variadic function can create; va_end must follow
    // va_start before returning.
    std::string Format(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        std::string text = tarvlib::string::VFormat(format, args);
        va_end(args);
        return text;
    }
} // namespace

TEST(VFormat, FormatsAndReportsEncodingErrors)
{
    EXPECT_EQ(Format("%s-%05d", "a", 42), "a-00042");
    // A 5000-character argument must come back whole, not truncated.
    EXPECT_EQ(Format("%s", std::string(5000, 'y').c_str()).size(), 5000U);
    // A wide character that the C locale cannot encode makes vsnprintf fail.
    EXPECT_EQ(Format("%ls", L"\u00e9"), "Encoding error for format string: %ls");
}
