#include "bryndle/installer/OutputFileSet.h"

#include "tests/support/TempDir.h"

#include "Common/FileSystem/IFileSystemException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace
{
    namespace fs = std::filesystem;

    std::vector<std::string> entriesOf(const fs::path& directory)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(directory))
        {
            names.push_back(fs::relative(entry.path(), directory).string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TEST(OutputFileSetTest, TargetsChangeOnlyWhenEveryFileWasStaged)
    {
        TestSupport::TempDir dir;
        dir.writeFile("a", "old a");
        fs::create_directory(dir / "sub");
        {
            Installer::OutputFileSet outputs;
            outputs.stage(dir / "a", "new a", 0600);
            outputs.stage(dir / "sub/b", "new b", 0640);
            EXPECT_EQ(dir.readFile("a"), "old a");
            EXPECT_FALSE(fs::exists(dir / "sub/b"));
            outputs.commit();
        }
        EXPECT_EQ(dir.readFile("a"), "new a");
        EXPECT_EQ(dir.readFile("sub/b"), "new b");
        struct stat status{};
        ASSERT_EQ(::stat((dir / "sub/b").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0640u);
        EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{ "a", "sub", "sub/b" }));
    }

    TEST(OutputFileSetTest, ASetThatIsNotCommittedLeavesEveryTargetAsItWas)
    {
        TestSupport::TempDir dir;
        dir.writeFile("a", "old a");
        dir.writeFile("b", "old b");
        {
            Installer::OutputFileSet outputs;
            outputs.stage(dir / "a", "new a", 0600);
            // The second file cannot be written: the run stops there.
            EXPECT_THROW(outputs.stage(dir / "missing/c", "new c", 0600), Common::FileSystem::IFileSystemException);
        }
        EXPECT_EQ(dir.readFile("a"), "old a");
        EXPECT_EQ(dir.readFile("b"), "old b");
        EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{ "a", "b" }));
    }
} // namespace
