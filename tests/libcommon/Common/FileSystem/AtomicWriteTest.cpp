/*
 * Checks the atomic write of the shared file-system interface and the free function that wraps it.
 * The whole new content must appear with the requested mode, owner and group, the old file must
 * survive any failure, and no temporary file may be left in either directory. Cases that need
 * root, the product accounts or a second file system skip when those are absent. The bind-mount
 * case runs in a child process with its own mount namespace, so the mount never reaches the host.
 * The last test swaps in a strict mock to pin how arguments are passed through.
 */
#include "Common/FileSystem/AtomicFile.h"
#include "Common/FileSystem/IFilePermissions.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/IFileSystemException.h"
#include "Common/FileSystem/ScopedReplaceFilePermissions.h"
#include "Common/FileSystem/ScopedReplaceFileSystem.h"
#include "tests/support/MockFilePermissions.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MockFileSystem.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <type_traits>

namespace
{
    using namespace Common::FileSystem;
    using TestSupport::TempDir;

    // A path and a content are both text; the atomic writes must not accept them swapped.
    static_assert(!std::is_invocable_v<
                  decltype(&createAtomicFileWithPermissions),
                  std::string,
                  std::string,
                  std::string,
                  std::string,
                  std::string,
                  mode_t>);
    // FileContent must be built explicitly from a string, so a bare string can never stand where
    // content is expected. Together with the check above, this means swapping path and content
    // does not compile.
    static_assert(!std::is_convertible_v<std::string, FileContent>);

    struct stat statOf(const std::string& path)
    {
        struct stat info{};
        // EXPECT rather than ASSERT: a failed stat records the failure and returns a zeroed
        // struct, so the caller's checks still run.
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info;
    }

    std::size_t entryCount(const TempDir& dir)
    {
        // Counts direct entries only, not recursively. The tests use it to show that no temporary
        // file is left behind.
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()));
    }

    // Restores the umask a test changes.
    class UmaskGuard
    {
    public:
        // umask installs the new mask and returns the old one, which the destructor puts back so
        // later tests see the original mask.
        explicit UmaskGuard(mode_t mask) : saved_(::umask(mask)) {}
        ~UmaskGuard() { ::umask(saved_); }

    private:
        mode_t saved_;
    };

    TEST(AtomicWriteTest, WritesTheWholeContentWithTheExactModeWhateverTheUmask)
    {
        TempDir target;
        TempDir temporary;
        // A mask of 077 would clear the group read bit of a file created with 0640. Getting 0640
        // therefore shows the mode is applied whatever the mask is.
        UmaskGuard mask(077);
        auto path = target / "pxr.config";
        // The old content is longer, so a write that failed to truncate would leave its tail
        // behind.
        target.writeFile("pxr.config", "the old content, longer than the new one");

        fileSystem()->writeFileAtomically(path, FileContent("URL=x\n"), temporary.str(), 0640);

        EXPECT_EQ(target.readFile("pxr.config"), "URL=x\n");
        EXPECT_EQ(statOf(path).st_mode & 07777, 0640U);
        EXPECT_EQ(entryCount(temporary), 0U);
        EXPECT_EQ(entryCount(target), 1U);
    }

    TEST(AtomicWriteTest, SetsOwnerAndGroupByName)
    {
        // Changing ownership needs both root and the named accounts, so machines without them skip
        // the test instead of failing it.
        if (::geteuid() != 0 || ::getpwnam("tarvex-wdr-updatescheduler") == nullptr ||
            ::getgrnam("tarvex-wdr-group") == nullptr)
        {
            GTEST_SKIP() << "needs root and the product accounts (scripts/install-deps.sh)";
        }
        TempDir target;
        auto path = target / "report.json";
        // The wrapper takes content, path, temporary directory, owner, group and then mode.
        createAtomicFileWithPermissions(FileContent("{}"), path, target.str(), "tarvex-wdr-updatescheduler", "tarvex-wdr-group", 0600);

        auto info = statOf(path);
        EXPECT_EQ(info.st_uid, ::getpwnam("tarvex-wdr-updatescheduler")->pw_uid);
        EXPECT_EQ(info.st_gid, ::getgrnam("tarvex-wdr-group")->gr_gid);
        EXPECT_EQ(info.st_mode & 07777, 0600U);
        EXPECT_EQ(target.readFile("report.json"), "{}");
    }

    TEST(AtomicWriteTest, AnUnknownGroupLeavesTheTargetAndNoTemporaryFile)
    {
        TempDir target;
        TempDir temporary;
        target.writeFile("f", "old");
        auto permissions = std::make_unique<::testing::NiceMock<TestSupport::MockFilePermissions>>();
        // The group lookup fails. NiceMock lets any other permission call return default results
        // without a warning.
        ON_CALL(*permissions, getGroupId("tarvex-wdr-group"))
            .WillByDefault(::testing::Throw(IFileSystemException("Group tarvex-wdr-group not found")));
        ScopedReplaceFilePermissions replaced(std::move(permissions));

        EXPECT_THROW(
            fileSystem()->writeFileAtomically(target / "f", FileContent("new"), temporary.str(), 0640, "root", "tarvex-wdr-group"),
            IFileSystemException);
        // The failure must come before the rename, so the old content stays and the temporary file
        // has been removed.
        EXPECT_EQ(target.readFile("f"), "old");
        EXPECT_EQ(entryCount(temporary), 0U);
        EXPECT_EQ(entryCount(target), 1U);
    }

    TEST(AtomicWriteTest, AFailedRenameLeavesNoTemporaryFile)
    {
        TempDir target;
        TempDir temporary;
        // Writing busy/inside makes busy a non-empty directory, so renaming a file onto it fails.
        target.writeFile("busy/inside", "");

        EXPECT_THROW(
            fileSystem()->writeFileAtomically(target / "busy", FileContent("x"), temporary.str(), 0600), IFileSystemException);
        EXPECT_EQ(entryCount(temporary), 0U);
        EXPECT_EQ(target.readFile("busy/inside"), "");
        // A target whose folder does not exist also fails, and again leaves nothing in the
        // temporary directory.
        EXPECT_THROW(
            fileSystem()->writeFileAtomically(target / "missing/f", FileContent("x"), temporary.str(), 0600),
            IFileSystemException);
        EXPECT_EQ(entryCount(temporary), 0U);
    }

    TEST(AtomicWriteTest, MakesTheTemporaryFileBesideTheTargetWhenTheTemporaryDirectoryIsElsewhere)
    {
        // A temporary directory on another file system (or none at all) would make the final
        // rename fail; the write still succeeds.
        TempDir target;
        // This folder is used only if it exists, lies on a different device from the target and is
        // writable. Otherwise the case cannot be staged.
        std::string other = "/dev/shm";
        struct stat targetInfo = statOf(target.str());
        struct stat otherInfo{};
        if (::stat(other.c_str(), &otherInfo) != 0 || otherInfo.st_dev == targetInfo.st_dev || ::access(other.c_str(), W_OK) != 0)
        {
            GTEST_SKIP() << "no second writable file system at " << other;
        }
        ::setenv("TMPDIR", other.c_str(), 1);
        // TMPDIR is set only while this folder is made, so it lands on the other file system. The
        // prefix check below confirms it did.
        TempDir elsewhere;
        ::unsetenv("TMPDIR");
        ASSERT_EQ(elsewhere.str().rfind(other, 0), 0U);

        fileSystem()->writeFileAtomically(target / "f", FileContent("content"), elsewhere.str(), 0600);
        EXPECT_EQ(target.readFile("f"), "content");
        EXPECT_EQ(entryCount(elsewhere), 0U);

        // A temporary directory that does not exist is handled too. The target folder then holds
        // just f and g, so nothing temporary was left beside them.
        fileSystem()->writeFileAtomically(target / "g", FileContent("more"), target / "does-not-exist", 0600);
        EXPECT_EQ(target.readFile("g"), "more");
        EXPECT_EQ(entryCount(target), 2U);
    }

    // Exit codes of the bind-mount child that mean the machine cannot stage the case.
    constexpr int NoPrivateMountNamespace = 77;
    // Both codes differ from 0 and from each other, so the parent can tell each kind of skip from
    // a real result.
    constexpr int RenameNotRefused = 78;

    TEST(AtomicWriteTest, WritesIntoABindMountedFolderWhoseTemporaryDirectoryIsOnTheSameFileSystem)
    {
        // In a container base/etc is often a bind mount: it reports the device number of the
        // temporary directory beside it, yet rename() between them fails with EXDEV.
        if (::geteuid() != 0)
        {
            GTEST_SKIP() << "needs root for a private mount namespace with a bind mount";
        }
        TempDir root;
        const std::string shared = root / "shared";
        const std::string etc = root / "install/etc";
        const std::string tmp = root / "install/tmp";
        for (const auto& folder : { shared, etc, tmp })
        {
            std::filesystem::create_directories(folder);
        }
        root.writeFile("shared/pxr.config", "old");

        const auto outcome = TestSupport::runInChild([&] {
            // unshare gives the child its own mount namespace. Making / recursively private keeps
            // the bind mount from propagating back to the host, and then shared is bound over etc.
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(shared.c_str(), etc.c_str(), nullptr, MS_BIND, nullptr) != 0)
            {
                std::perror("private mount namespace with a bind mount");
                return NoPrivateMountNamespace;
            }
            struct stat etcInfo{};
            struct stat tmpInfo{};
            const std::string probe = tmp + "/probe";
            // A probe file is made in tmp and renamed into etc, to see whether this kernel refuses
            // the rename with EXDEV even though stat reports one device. Only then does the case
            // reproduce.
            std::FILE* file = std::fopen(probe.c_str(), "w");
            if (file != nullptr)
            {
                std::fclose(file);
            }
            // The conditions short-circuit in order, so errno is read only right after rename has
            // failed. If the probe could not be created, rename fails with a different errno and
            // the case is skipped.
            const bool refused = ::stat(etc.c_str(), &etcInfo) == 0 && ::stat(tmp.c_str(), &tmpInfo) == 0 &&
                                 etcInfo.st_dev == tmpInfo.st_dev &&
                                 ::rename(probe.c_str(), (etc + "/probe").c_str()) != 0 && errno == EXDEV;
            ::unlink(probe.c_str());
            // The probe is unlinked either way, so tmp is empty before the real write.
            if (!refused)
            {
                return RenameNotRefused;
            }
            // Inside the namespace, etc shows the shared folder. The content read back is printed
            // to stdout for the parent to compare.
            fileSystem()->writeFileAtomically(etc + "/pxr.config", FileContent("URL=x\n"), tmp, 0640);
            std::cout << fileSystem()->readFile(etc + "/pxr.config");
            return 0;
        });

        if (outcome.exitCode == NoPrivateMountNamespace)
        {
            GTEST_SKIP() << "cannot make a private mount namespace with a bind mount: " << outcome.err;
        }
        if (outcome.exitCode == RenameNotRefused)
        {
            GTEST_SKIP() << "this kernel does not refuse a rename across a bind mount";
        }
        // ASSERT stops here on a crash or a non-zero exit, because every check below depends on
        // the write having happened.
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(outcome.out, "URL=x\n");
        // The write reached the mounted folder; no temporary file is left on either side.
        EXPECT_EQ(root.readFile("shared/pxr.config"), "URL=x\n");
        // Once the child is gone, the file is reached through shared, its real location, and must
        // carry the requested mode.
        EXPECT_EQ(statOf(shared + "/pxr.config").st_mode & 07777, 0640U);
        EXPECT_TRUE(std::filesystem::is_empty(tmp));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(shared), std::filesystem::directory_iterator()), 1);
    }

    TEST(AtomicWriteTest, BothSpellingsReachTheReplaceableFileSystemWithPathAndContentInPlace)
    {
        using ::testing::Eq;
        using ::testing::Optional;
        using TestSupport::ContentIs;
        // The strict mock fails on any call other than the two expected ones, and on an expected
        // call that never happens when it is destroyed.
        auto mock = std::make_unique<::testing::StrictMock<TestSupport::MockFileSystem>>();
        // The wrapper takes owner and group as strings before the mode. The interface takes the
        // mode first and owner and group as optionals, and this expectation pins that mapping.
        EXPECT_CALL(
            *mock,
            writeFileAtomically(
                "/out/report.json",
                ContentIs("{\"status\":0}"),
                "/opt/tarvex/tmp",
                0600,
                Optional(Eq(std::string("tarvex-wdr-updatescheduler"))),
                Optional(Eq(std::string("root")))));
        // The plain call passes neither owner nor group, so both optionals must be empty.
        EXPECT_CALL(*mock, writeFileAtomically("/etc/pxr.config", ContentIs("A=1"), "/tmp", 0640, Eq(std::nullopt), Eq(std::nullopt)));
        // The replacement holds the mock for the rest of the test, so both calls below go to it.
        ScopedReplaceFileSystem replaced(std::move(mock));

        createAtomicFileWithPermissions(
            FileContent("{\"status\":0}"), "/out/report.json", "/opt/tarvex/tmp", "tarvex-wdr-updatescheduler", "root", 0600);
        fileSystem()->writeFileAtomically("/etc/pxr.config", FileContent("A=1"), "/tmp", 0640);
    }
} // namespace
