/*
 * Exercises OutputFileSet: stage prepares a file for a target, and only commit puts the staged
 * files in place, while a set destroyed uncommitted leaves every target untouched. The static
 * removeLeftoverOf and removeLeftoversIn clear ".name~staged" files beside targets that a killed
 * run left behind. Every test ends by comparing the full directory listing, so a surviving staging
 * file would show.
 */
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

    // Lists every entry below the directory, recursively, as sorted relative paths, so any stray
    // file or directory breaks the comparison.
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
        // Masking with 07777 keeps the permission bits and drops the file type, leaving the mode
        // passed to stage.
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
        // Leaving the scope uncommitted discards the staged "new a", and no staging file of either
        // target remains.
        EXPECT_EQ(dir.readFile("a"), "old a");
        EXPECT_EQ(dir.readFile("b"), "old b");
        EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{ "a", "b" }));
    }

    // A move that fails half-way through the set (here onto a directory) names the target it
    // could not replace; the staging files of the rest go away with the set.
    TEST(OutputFileSetTest, AMoveThatFailsNamesTheTargetItCouldNotReplace)
    {
        TestSupport::TempDir dir;
        dir.writeFile("b/inside", "kept");
        {
            Installer::OutputFileSet outputs;
            outputs.stage(dir / "a", "new a", 0600);
            // A directory with content sits at target b, so commit cannot move the staged file
            // over it.
            outputs.stage(dir / "b", "new b", 0600);
            outputs.stage(dir / "c", "new c", 0600);
            try
            {
                outputs.commit();
                ADD_FAILURE() << "no exception";
            }
            catch (const Common::FileSystem::IFileSystemException& exception)
            {
                // rfind from position 0 only tests that the message starts with this prefix and
                // path.
                EXPECT_EQ(std::string(exception.what()).rfind("Could not replace " + (dir / "b") + ": ", 0), 0u) << exception.what();
            }
        }
        // Moves run in staging order and are not undone: a was replaced before b failed, c never
        // was, and its staging file is gone.
        EXPECT_EQ(dir.readFile("a"), "new a");
        EXPECT_EQ(dir.readFile("b/inside"), "kept");
        EXPECT_EQ(entriesOf(dir.path()), (std::vector<std::string>{ "a", "b", "b/inside" }));
    }

    // What a run killed while staging left: only staging files of the run's targets go, and
    // only regular files and symbolic links (never what a link points to).
    TEST(OutputFileSetTest, LeftoversOfAKilledRunAreRemovedAndNothingElse)
    {
        TestSupport::TempDir dir;
        dir.writeFile("outside", "not ours");
        fs::create_directories(dir / "elsewhere");
        dir.writeFile("work/.a~staged", "left by a killed run");
        fs::create_symlink(dir / "outside", dir / "work/.b~staged");
        fs::create_directories(dir / "work/.c~staged");
        dir.writeFile("work/.d~staged", "staging file of a file the run does not write");
        dir.writeFile("policy/.p1~staged", "");
        fs::create_symlink(dir / "elsewhere", dir / "policy/.p2~staged");
        dir.writeFile("policy/.rejected~staged", "");
        dir.writeFile("policy/p3", "a target itself");
        dir.writeFile("policy/.~staged", "");

        // removeLeftoverOf takes the target, not the staging name. For "c" the leftover is a
        // directory and stays, and d, never named, stays too.
        for (const std::string target : { "a", "b", "c" })
        {
            Installer::OutputFileSet::removeLeftoverOf(dir / ("work/" + target));
        }
        // The predicate gets the name between "." and "~staged", so "rejected" stays. ".~staged",
        // with an empty name, stays though the predicate accepts it, and p3 does not match the
        // pattern.
        Installer::OutputFileSet::removeLeftoversIn(dir / "policy", [](const std::string& name) { return name != "rejected"; });
        Installer::OutputFileSet::removeLeftoversIn(dir / "missing", [](const std::string&) { return true; });

        EXPECT_EQ(entriesOf(dir.path()),
                  (std::vector<std::string>{ "elsewhere", "outside", "policy", "policy/.rejected~staged", "policy/.~staged", "policy/p3",
                                             "work", "work/.c~staged", "work/.d~staged" }));
        // The link ".b~staged" is gone, while the file it pointed to keeps its content.
        EXPECT_EQ(dir.readFile("outside"), "not ours");
    }
} // namespace
