/*
 * Exercises the real file-system implementation on temporary folders. It covers queries, reading
 * whole files and lines, plain and atomic writes, moves, listings, removal, directory creation,
 * permission changes, modification times and the command search along PATH. Each test pins the
 * behaviour at the edges, such as missing paths, dangling links, a bound of zero and failing
 * writes, and the exception type each failure raises. The write-failure test runs in a child
 * process with injected faults and a timeout. The last test shows that a scoped replacement swaps
 * the global file system and puts the real one back.
 */
#include "Common/FileSystem/IFileNotFoundException.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/IFileSystemException.h"
#include "Common/FileSystem/ScopedReplaceFileSystem.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MockFileSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/WriteFault.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>

namespace
{
    using namespace Common::FileSystem;
    using TestSupport::TempDir;

    mode_t modeOf(const std::string& path)
    {
        struct stat info{};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so
        // the result compares directly with modes such as 0600.
        return info.st_mode & 07777;
    }

    std::vector<std::string> sorted(std::vector<std::string> v)
    {
        // Listings come in directory order, which is not fixed, so they are sorted before
        // comparison.
        std::sort(v.begin(), v.end());
        return v;
    }

    TEST(FileSystemImplTest, QueriesTellFilesDirectoriesAndExecutablesApart)
    {
        TempDir dir;
        auto file = dir.writeFile("plain", "x");
        auto script = dir.writeFile("script.sh", "#!/bin/sh\n");
        ::chmod(script.c_str(), 0700);
        // isFile follows a link to a file, while a link to a missing path counts as not existing.
        std::filesystem::create_symlink(file, dir / "link");
        std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
        auto fs = fileSystem();

        EXPECT_TRUE(fs->exists(file));
        EXPECT_TRUE(fs->isFile(file));
        EXPECT_FALSE(fs->isExecutable(file));
        EXPECT_TRUE(fs->isExecutable(script));
        EXPECT_TRUE(fs->isFile(dir / "link"));
        EXPECT_FALSE(fs->exists(dir / "dangling"));
        EXPECT_TRUE(fs->isDirectory(dir.str()));
        EXPECT_FALSE(fs->isFile(dir.str()));
        EXPECT_FALSE(fs->isExecutable(dir.str()));
        EXPECT_FALSE(fs->exists(dir / "missing"));
        EXPECT_FALSE(fs->isDirectory(dir / "missing"));
        // readlink returns the stored target for a link and an empty optional for a plain file.
        EXPECT_EQ(fs->readlink(dir / "link"), file);
        EXPECT_EQ(fs->readlink(file), std::nullopt);
        EXPECT_EQ(fs->currentWorkingDirectory(), std::filesystem::current_path().string());
    }

    TEST(FileSystemImplTest, ReadFileSaysWhetherTheFileIsMissingOrUnreadable)
    {
        TempDir dir;
        auto fs = fileSystem();
        // The content holds a NUL byte. Built with an explicit length, it must come back whole,
        // all three bytes.
        EXPECT_EQ(fs->readFile(dir.writeFile("f", std::string("a\0b", 3))), std::string("a\0b", 3));
        EXPECT_THROW(fs->readFile(dir / "missing"), IFileNotFoundException);
        EXPECT_THROW(fs->readLines(dir / "missing"), IFileNotFoundException);
        // Reading a directory must fail with the general exception. The not-found handler comes
        // first, so a not-found error is caught there and counted as a failure. The message must
        // also name the path.
        try
        {
            fs->readFile(dir.str());
            FAIL() << "reading a directory must fail";
        }
        catch (const IFileNotFoundException&)
        {
            FAIL() << "a directory is not a missing file";
        }
        catch (const IFileSystemException& e)
        {
            EXPECT_NE(std::string(e.what()).find(dir.str()), std::string::npos);
        }
    }

    TEST(FileSystemImplTest, ReadLinesDropsTerminators)
    {
        struct Case
        {
            std::string content;
            std::vector<std::string> lines;
        };
        // Terminators are LF or CRLF. A final terminator adds no empty line, a lone newline gives
        // one empty line, and a carriage return inside a line is kept.
        const Case cases[] = {
            { "", {} },
            { "a", { "a" } },
            { "a\nb", { "a", "b" } },
            { "a\nb\n", { "a", "b" } },
            { "a\r\nb\r\n", { "a", "b" } },
            { "a\n\nb", { "a", "", "b" } },
            { "\n", { "" } },
            { "key=va\rlue\n", { "key=va\rlue" } },
        };
        TempDir dir;
        for (const auto& c : cases)
        {
            EXPECT_EQ(fileSystem()->readLines(dir.writeFile("f", c.content)), c.lines) << c.content;
        }
    }

    TEST(FileSystemImplTest, WriteFileReplacesAndFailsIntoAMissingDirectory)
    {
        TempDir dir;
        auto fs = fileSystem();
        // The second, shorter write replaces the file whole, leaving no tail of the first.
        fs->writeFile(dir / "f", "first, longer content");
        fs->writeFile(dir / "f", "second");
        EXPECT_EQ(dir.readFile("f"), "second");
        EXPECT_THROW(fs->writeFile(dir / "no/such/f", "x"), IFileSystemException);
    }

    // A write that stores nothing and reports no error (a failing device) must fail the writer
    // instead of being asked again for ever.
    TEST(FileSystemImplTest, WriteThatStoresNothingFailsWithEioAndLeavesNoHalfWrittenFile)
    {
        // A size that no other write of the child makes.
        constexpr std::size_t kSize = 4099;
        const std::string data(kSize, 'x');
        struct Case
        {
            std::string writer;
            std::function<void(const std::string& target, const std::string& temporaryDirectory)> write;
            std::optional<std::string> targetAfter; // nothing: written in place, its content not promised
        };
        const std::vector<Case> cases{
            { "writeFile", [&](const std::string& target, const std::string&) { fileSystem()->writeFile(target, data); },
              std::nullopt },
            { "writeFileAtomically",
              [&](const std::string& target, const std::string& temporaryDirectory) {
                  fileSystem()->writeFileAtomically(target, FileContent(data), temporaryDirectory, 0600);
              },
              "old" },
        };
        for (const auto& c : cases)
        {
            TempDir target;
            TempDir temporary;
            target.writeFile("f", "old");
            // Runs in a child so the injected fault stays out of this process. The child exits 0
            // only when the writer throws the file-system exception, printing its message, and
            // exits 1 if the write returns normally.
            const TestSupport::ChildOutcome outcome = TestSupport::runInChild(
                [&] {
                    TestSupport::MakeWritesOfSizeStoreNothing(kSize);
                    try
                    {
                        c.write(target / "f", temporary.str());
                    }
                    catch (const IFileSystemException& e)
                    {
                        std::cerr << e.what();
                        return 0;
                    }
                    return 1;
                },
                { true, std::chrono::seconds(10) });
            EXPECT_FALSE(outcome.timedOut) << c.writer;
            EXPECT_EQ(outcome.exitCode, 0) << c.writer << ": " << outcome.err;
            // The message must end with the system text for EIO.
            EXPECT_THAT(outcome.err, ::testing::EndsWith(": Input/output error")) << c.writer;
            // Only f remains in the target folder and the temporary folder is empty, so no partial
            // or temporary file is left.
            EXPECT_EQ(sorted(fileSystem()->listDirectoryEntries(target.str(), 10)), std::vector<std::string>{ target / "f" })
                << c.writer;
            EXPECT_TRUE(std::filesystem::is_empty(temporary.path())) << c.writer;
            if (c.targetAfter)
            {
                // The atomic writer must leave the old content in place. The plain writer writes
                // in place, so its content is not checked.
                EXPECT_EQ(target.readFile("f"), *c.targetAfter) << c.writer;
            }
        }
    }

    TEST(FileSystemImplTest, MoveReplacesTheTargetKeepingTheModeAndNamesAFailure)
    {
        TempDir dir;
        auto fs = fileSystem();
        dir.writeFile("target", "old");
        // An empty temporary-directory argument is accepted here, and the staged file gets mode
        // 0600.
        fs->writeFileAtomically(dir / "staged", FileContent("new"), "", 0600);
        // moveFile replaces the existing target, and the mode travels with the moved file.
        fs->moveFile(dir / "staged", dir / "target");
        EXPECT_EQ(dir.readFile("target"), "new");
        EXPECT_EQ(modeOf(dir / "target"), 0600u);
        EXPECT_FALSE(fs->exists(dir / "staged"));

        try
        {
            // The source is gone after the first move, so a second move must fail with a message
            // naming the source and leave the target untouched.
            fs->moveFile(dir / "staged", dir / "target");
            ADD_FAILURE() << "moved a missing file";
        }
        catch (const IFileSystemException& exception)
        {
            EXPECT_NE(std::string(exception.what()).find("Failed to move " + dir / "staged"), std::string::npos);
        }
        EXPECT_EQ(dir.readFile("target"), "new");
    }

    TEST(FileSystemImplTest, ListingGivesFullPathsAndHonoursTheBound)
    {
        TempDir dir;
        auto fs = fileSystem();
        dir.writeFile("a.json", "");
        dir.writeFile("b.json", "");
        std::filesystem::create_directory(dir / "sub");
        // listFiles gives only regular files, while listDirectoryEntries includes the subfolder.
        // Both return full paths.
        EXPECT_EQ(sorted(fs->listFiles(dir.str())), (std::vector<std::string>{ dir / "a.json", dir / "b.json" }));
        EXPECT_EQ(
            sorted(fs->listDirectoryEntries(dir.str(), 100)),
            (std::vector<std::string>{ dir / "a.json", dir / "b.json", dir / "sub" }));
        // The bound caps the count: a bound of 2 gives 2 of the 3 entries, and 0 gives an empty
        // list rather than an error.
        EXPECT_EQ(fs->listDirectoryEntries(dir.str(), 2).size(), 2U);
        EXPECT_TRUE(fs->listDirectoryEntries(dir.str(), 0).empty());
        EXPECT_THROW(fs->listFiles(dir / "missing"), IFileSystemException);
        // Listing a regular file as if it were a folder throws.
        EXPECT_THROW(fs->listDirectoryEntries(dir / "a.json", 10), IFileSystemException);
    }

    TEST(FileSystemImplTest, RemovalIsStrictOrTolerantAsAsked)
    {
        TempDir dir;
        auto fs = fileSystem();
        auto file = dir.writeFile("f", "");
        fs->removeFile(file);
        EXPECT_FALSE(fs->exists(file));
        // Removing a missing file throws unless the second argument asks for tolerance.
        EXPECT_THROW(fs->removeFile(file), IFileSystemException);
        EXPECT_NO_THROW(fs->removeFile(file, true));

        dir.writeFile("tree/a/b/c", "");
        // Tolerance covers only a missing path, so removeFile still refuses a non-empty directory.
        // removeFileOrDirectory deletes the whole tree and does not mind if it is already gone.
        EXPECT_THROW(fs->removeFile(dir / "tree", true), IFileSystemException);
        fs->removeFileOrDirectory(dir / "tree");
        EXPECT_FALSE(fs->exists(dir / "tree"));
        EXPECT_NO_THROW(fs->removeFileOrDirectory(dir / "tree"));
    }

    TEST(FileSystemImplTest, MakedirsMakesParentsAndRefusesAFileInTheWay)
    {
        TempDir dir;
        auto fs = fileSystem();
        fs->makedirs(dir / "a/b/c");
        EXPECT_TRUE(fs->isDirectory(dir / "a/b/c"));
        // makedirs on an existing folder succeeds. A file at the path, or on the way to it, makes
        // it throw.
        EXPECT_NO_THROW(fs->makedirs(dir / "a/b/c"));
        dir.writeFile("file", "");
        EXPECT_THROW(fs->makedirs(dir / "file"), IFileSystemException);
        EXPECT_THROW(fs->makedirs(dir / "file/below"), IFileSystemException);
    }

    TEST(FileSystemImplTest, MakeExecutableFollowsTheReadBits)
    {
        // Each class that has a read bit gains its execute bit. 0644 gains it for owner, group and
        // others, giving 0755; 0640 gives 0750 and 0400 gives 0500.
        const std::pair<mode_t, mode_t> cases[] = { { 0600, 0700 }, { 0640, 0750 }, { 0644, 0755 }, { 0400, 0500 } };
        TempDir dir;
        for (auto [before, after] : cases)
        {
            auto file = dir.writeFile("install.sh", "");
            ::chmod(file.c_str(), before);
            fileSystem()->makeExecutable(file);
            // On failure, the starting mode is printed in octal.
            EXPECT_EQ(modeOf(file), after) << std::oct << before;
        }
        EXPECT_THROW(fileSystem()->makeExecutable(dir / "missing"), IFileSystemException);
    }

    TEST(FileSystemImplTest, ModifiedTimeIsMinusOneWhenUnreadable)
    {
        TempDir dir;
        auto file = dir.writeFile("f", "");
        // Sets both the access and modification times to 1000000000 seconds, which
        // lastModifiedTime must return unchanged.
        struct timespec times[2] = { { 1000000000, 0 }, { 1000000000, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        EXPECT_EQ(fileSystem()->lastModifiedTime(file), 1000000000);
        // A missing file gives -1 instead of throwing.
        EXPECT_EQ(fileSystem()->lastModifiedTime(dir / "missing"), -1);
    }

    class FindCommandPathTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            const char* path = std::getenv("PATH");
            // Keeps unset apart from empty, so TearDown can restore PATH exactly.
            savedPath_ = path != nullptr ? std::optional<std::string>(path) : std::nullopt;
        }
        void TearDown() override
        {
            if (savedPath_)
            {
                ::setenv("PATH", savedPath_->c_str(), 1);
            }
            else
            {
                ::unsetenv("PATH");
            }
        }
        std::optional<std::string> savedPath_;
    };

    TEST_F(FindCommandPathTest, SearchesPathForAnExecutable)
    {
        TempDir first;
        TempDir second;
        auto notExecutable = first.writeFile("tool", "");
        ::chmod(notExecutable.c_str(), 0644);
        auto executable = second.writeFile("tool", "#!/bin/sh\n");
        ::chmod(executable.c_str(), 0755);
        ::setenv("PATH", (":" + first.str() + "::" + second.str()).c_str(), 1);

        // PATH has empty entries and lists first before second. The non-executable tool in first
        // is skipped, and the executable one in second is found.
        EXPECT_EQ(fileSystem()->findCommandPath("tool"), executable);
        // A name containing a slash is returned as given when it is executable. It is refused when
        // it is not, and an empty name is refused too.
        EXPECT_EQ(fileSystem()->findCommandPath(executable), executable);
        EXPECT_THROW(fileSystem()->findCommandPath("absent-tool"), IFileSystemException);
        EXPECT_THROW(fileSystem()->findCommandPath(notExecutable), IFileSystemException);
        EXPECT_THROW(fileSystem()->findCommandPath(""), IFileSystemException);

        ::unsetenv("PATH");
        // With PATH unset, sh is still found, and the result is an absolute path.
        EXPECT_EQ(fileSystem()->findCommandPath("sh").find("/"), 0U);
    }

    TEST(FileSystemReplacementTest, TestsCanPutTheirOwnFileSystemInPlace)
    {
        IFileSystem* real = fileSystem();
        {
            auto mock = std::make_unique<::testing::StrictMock<TestSupport::MockFileSystem>>();
            EXPECT_CALL(*mock, isFile("/etc/os-release")).WillOnce(::testing::Return(true));
            // The replacement owns the mock, and fileSystem() returns it until the scope ends.
            ScopedReplaceFileSystem replaced(std::move(mock));
            EXPECT_NE(fileSystem(), real);
            EXPECT_TRUE(fileSystem()->isFile("/etc/os-release"));
        }
        // Leaving the scope puts back the very same real instance.
        EXPECT_EQ(fileSystem(), real);
    }
} // namespace
