/*
 * Helpers for the configuration tests: a file's permission bits and owner names, the logged
 * warnings of one logger, and expected file text built from lines.
 */
#include "ConfigTestFixture.h"

#include <grp.h>
#include <pwd.h>

namespace ConfigTest
{
    Ownership ownershipOf(const std::string& path)
    {
        struct stat status{};
        EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
        // When no account matches the id, the numeric uid or gid is returned as text, so a
        // comparison still has a value.
        const passwd* user = ::getpwuid(status.st_uid);
        const group* group = ::getgrgid(status.st_gid);
        return { static_cast<mode_t>(status.st_mode & 07777),
                 user ? user->pw_name : std::to_string(status.st_uid),
                 group ? group->gr_name : std::to_string(status.st_gid) };
    }

    std::vector<std::string> warningsIn(const TestSupport::LogCapture& logs)
    {
        std::vector<std::string> texts;
        for (const auto& record : logs.find("OndraConfigImpl", log4cplus::WARN_LOG_LEVEL, ""))
        {
            texts.push_back(record.message);
        }
        return texts;
    }

    std::string linesOf(const std::vector<std::string>& lines)
    {
        std::string text;
        for (const auto& line : lines)
        {
            // Every line, the last included, ends with a line feed, and an empty list gives an
            // empty string.
            text.append(line).append("\n");
        }
        return text;
    }
} // namespace ConfigTest
