#pragma once

#include "tests/support/LogCapture.h"
#include "tests/support/ScopedInstallRoot.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ConfigTest
{
    // The WARN texts of the OndraConfigImpl logger, in order.
    std::vector<std::string> warningsIn(const TestSupport::LogCapture& logs);

    // An installation root of its own with the folders the configuration files live in
    // ("base/etc") and the temporary folder of the atomic writes, plus a capture of the log.
    class InstallRootTest : public ::testing::Test
    {
    protected:
        InstallRootTest()
        {
            std::filesystem::create_directories(root.dir() / "base/etc");
            std::filesystem::create_directories(root.dir() / "tmp");
        }

        std::string pathOf(const std::string& relative) const { return root.dir() / relative; }
        std::string read(const std::string& relative) const { return root.dir().readFile(relative); }
        void write(const std::string& relative, const std::string& content) const
        {
            root.dir().writeFile(relative, content);
        }
        std::vector<std::string> messages() const { return logs.messages("OndraConfigImpl"); }
        std::vector<std::string> warnings() const { return warningsIn(logs); }

        TestSupport::ScopedInstallRoot root;
        TestSupport::LogCapture logs;
    };

    struct Ownership
    {
        mode_t mode;
        std::string user;
        std::string group;
    };
    // Permission bits, owner and group names of a file, as stat reports them.
    Ownership ownershipOf(const std::string& path);

    // The lines joined, each ended by a line feed.
    std::string linesOf(const std::vector<std::string>& lines);
} // namespace ConfigTest
