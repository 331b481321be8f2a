/*
 * Tests PlatformUtils against a mock file system, scripted system calls, fake processes and, in a
 * few cases, the real host. The os-release tests install a NiceMock file system through
 * installFileSystem before constructing PlatformUtils, because the constructor reads
 * /etc/os-release, as the throwing-reader test shows. Host tests put ScopedFakeSystemCalls in
 * place first, then change its public fields between calls, since the getters ask uname,
 * gethostname and getaddrinfo again on each call. LogCapture checks records by logger name, level
 * and exact text. ScopedInstallRoot supplies the root under which base/etc holds the hostname
 * override and host identifier files.
 */
#include "Common/FileSystem/IFileNotFoundException.h"
#include "Common/FileSystem/IFileSystemException.h"
#include "Common/OSUtilitiesImpl/LocalIPImpl.h"
#include "Common/PlatformUtils/IPlatformUtilsException.h"
#include "PlatformUtilsTestHelpers.h"
#include "tests/support/ErrorText.h"
#include "tests/support/FakeProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedInstallRoot.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/sysinfo.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

using namespace PlatformUtilsTest;
using Common::OSUtilities::Interface;
using ::testing::Return;
using ::testing::Throw;

namespace
{
    // Logger name that every expected PlatformUtils record is looked up under in LogCapture.
    constexpr const char* logger = "PlatformUtilsImpl";

    // One os-release row: the lines the mock file returns and what each getter must then give.
    struct OsReleaseCase
    {
        const char* name;
        // An empty vector stands for an absent file, because the loop below turns it into nullopt.
        std::vector<std::string> lines;
        std::string vendor;
        std::string osName;
        std::string osId;
        std::string major;
        std::string minor;
        std::string version;
    };

    // "Alpha Beta " plus 289 x's is 300 characters; the long-values row expects only "Alpha" from
    // it, while a single 300-character word is cut to 255 characters.
    const std::string longWords = "Alpha Beta " + std::string(289, 'x');
    const std::string longWord(300, 'y');
} // namespace

TEST(PlatformUtilsOsRelease, MembersComeFromTheirKeysOnly)
{
    // Worked examples from the rows: VERSION_ID "22.04" gives major "22" and minor "04", "10.1.2"
    // gives "10" and "1", and ".5" gives an empty major and minor "5". A key that appears twice
    // leaves NAME at "unknown", as does a PRETTY_NAME holding "=". Only lines that begin exactly
    // with the upper-case key count. Double quotes are removed even mid-value, while single quotes
    // stay. A missing ID gives "", and a missing VERSION gives "unknown".
    const std::vector<OsReleaseCase> cases = {
        { "ubuntu",
          { "NAME=\"Ubuntu\"", "VERSION=\"22.04.4 LTS (Jammy Jellyfish)\"", "ID=ubuntu", "ID_LIKE=debian",
            "PRETTY_NAME=\"Ubuntu 22.04.4 LTS\"", "VERSION_ID=\"22.04\"" },
          "Ubuntu", "Ubuntu 22.04.4 LTS", "ubuntu", "22", "04", "22.04.4 LTS (Jammy Jellyfish)" },
        { "no file", {}, "unknown", "unknown", "", "", "", "unknown" },
        { "key twice and value with '='",
          { "NAME=a", "NAME=b", "PRETTY_NAME=x=y", "VERSION_ID=9" },
          "unknown", "unknown", "", "9", "", "unknown" },
        { "lines that do not start with the key",
          { " NAME=indented", "export NAME=exported", "#NAME=comment", "name=lower", "VERSION_ID=10.1.2" },
          "unknown", "unknown", "", "10", "1", "unknown" },
        { "quotes", { "NAME='Single'", "PRETTY_NAME=Deb\"ian" , "VERSION_ID=.5" },
          "'Single'", "Debian", "", "", "5", "unknown" },
        { "empty values keep the defaults", { "NAME=", "PRETTY_NAME=\"\"", "VERSION_ID=" },
          "unknown", "unknown", "", "", "", "unknown" },
        { "long values", { "NAME=" + longWord, "PRETTY_NAME=" + longWords, "VERSION_ID=" + std::string(300, '7') },
          std::string(255, 'y'), "Alpha", "", std::string(255, '7'), "", "unknown" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::optional<Common::FileSystem::ScopedReplaceFileSystem> scope;
        // With nullopt the mock reports the file as absent; any vector, even an empty one, makes
        // it present.
        installFileSystem(scope, c.lines.empty() ? std::nullopt : std::optional(c.lines));
        // The platform has to be built after the file system is swapped, since the constructor is
        // what reads the file.
        const auto platform = makePlatformUtils();
        EXPECT_EQ(platform->getVendor(false), c.vendor);
        EXPECT_EQ(platform->getOsName(), c.osName);
        EXPECT_EQ(platform->getOsId(), c.osId);
        EXPECT_EQ(platform->getOsMajorVersion(), c.major);
        EXPECT_EQ(platform->getOsMinorVersion(), c.minor);
        EXPECT_EQ(platform->getOsVersion(), c.version);
    }
}

TEST(PlatformUtilsOsRelease, VendorLowerCaseAndConstantDomain)
{
    std::optional<Common::FileSystem::ScopedReplaceFileSystem> scope;
    installFileSystem(scope, std::vector<std::string>{ "NAME=\"Red Hat Enterprise Linux\"" });
    const auto platform = makePlatformUtils();
    // The true argument lower-cases the NAME value; note the domain name default is upper-case
    // "UNKNOWN", unlike the other defaults.
    EXPECT_EQ(platform->getVendor(true), "red hat enterprise linux");
    EXPECT_EQ(platform->getVendor(false), "Red Hat Enterprise Linux");
    EXPECT_EQ(platform->getDomainname(), "UNKNOWN");
}

TEST(PlatformUtilsOsRelease, AFailingLineReaderLeavesTheConstructor)
{
    std::optional<Common::FileSystem::ScopedReplaceFileSystem> scope;
    // The empty vector makes isFile true, so the constructor goes on to call readLines.
    auto* fileSystem = installFileSystem(scope, std::vector<std::string>{});
    EXPECT_CALL(*fileSystem, readLines("/etc/os-release"))
        .WillOnce(Throw(Common::FileSystem::IFileSystemException("cannot read")));
    // The reader's exception is expected to leave the constructor rather than fall back to
    // defaults.
    EXPECT_THROW(makePlatformUtils(), Common::FileSystem::IFileSystemException);
}

TEST(PlatformUtilsOsRelease, TheRealFileIsReadOnThisHost)
{
    // The platform is built before the existence check, so construction on a host without the file
    // must not throw either.
    const auto platform = makePlatformUtils();
    std::ifstream osRelease("/etc/os-release");
    if (!osRelease)
    {
        GTEST_SKIP() << "no /etc/os-release here";
    }
    EXPECT_NE(platform->getOsName(), "unknown");
    EXPECT_FALSE(platform->getOsId().empty());
}

TEST(PlatformUtilsHost, UnameFieldsAndFailure)
{
    ScopedFakeSystemCalls fakes;
    fakes.uname->sysname = "Linux";
    fakes.uname->machine = "aarch64";
    fakes.uname->release = "6.1.0-18-arm64";
    const auto platform = makePlatformUtils();
    // The sysname "Linux" comes back lower-cased.
    EXPECT_EQ(platform->getPlatform(), "linux");
    EXPECT_EQ(platform->getArchitecture(), "aarch64");
    EXPECT_EQ(platform->getKernelVersion(), "6.1.0-18-arm64");

    // The same platform now meets a failing uname, which shows the fields are not cached from the
    // earlier successful calls.
    fakes.uname->failWithErrno = EFAULT;
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { platform->getPlatform(); },
             [&] { platform->getArchitecture(); },
             [&] { platform->getKernelVersion(); } })
    {
        try
        {
            call();
            // Reached only when no exception was thrown; an exception of another type escapes and
            // fails the test.
            ADD_FAILURE() << "no exception";
        }
        catch (const Common::PlatformUtils::IPlatformUtilsException& e)
        {
            // The message is the fixed prefix followed by the strerror text of the errno that
            // uname set.
            EXPECT_EQ(std::string(e.what()), std::string("uname call failed: ") + std::strerror(EFAULT));
        }
    }
}

TEST(PlatformUtilsHost, HostnameFromOverrideFileOrNodeName)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> overrideContent;
        std::string nodeName;
        std::string expected;
        bool logsEmpty;
    };
    // Without an override, the node name is cut at its first dot. Override content is trimmed of
    // spaces and line endings, including "\r\n", and is kept whole even when dotted. A blank
    // override logs an error and falls back to the node name.
    const std::vector<Case> cases = {
        { "no override, dotted node name", std::nullopt, "web01.example", "web01", false },
        { "no override, plain node name", std::nullopt, "web01", "web01", false },
        { "override trimmed", std::string("  myhost\n"), "web01.example", "myhost", false },
        { "override with a dot stays whole", std::string("my.host\r\n"), "web01", "my.host", false },
        { "blank override", std::string("  \n \t\n"), "node.example", "node", true },
    };
    TestSupport::ScopedInstallRoot root;
    ScopedFakeSystemCalls fakes;
    // One platform serves every row, so the override file is read again on each getHostname call.
    const auto platform = makePlatformUtils();
    const auto overridePath = root.str() + "/base/etc/hostname_override";
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The file is removed so that a row without override content does not see the previous
        // row's file.
        std::filesystem::remove(overridePath);
        if (c.overrideContent)
        {
            std::filesystem::create_directories(root.str() + "/base/etc");
            std::ofstream(overridePath) << *c.overrideContent;
        }
        fakes.uname->nodename = c.nodeName;
        // A fresh capture per row makes the log check see only this row's call.
        TestSupport::LogCapture logs;
        EXPECT_EQ(platform->getHostname(), c.expected);
        EXPECT_EQ(
            logs.has(logger, log4cplus::ERROR_LOG_LEVEL, "Defaulting to system hostname as hostname in " + overridePath + " is empty"),
            c.logsEmpty)
            << logs.dump();
    }
}

TEST(PlatformUtilsHost, UnreadableOverrideFileFallsBackToNodeName)
{
    ScopedFakeSystemCalls fakes;
    TestSupport::ScopedInstallRoot root;
    std::optional<Common::FileSystem::ScopedReplaceFileSystem> scope;
    auto* fileSystem = installFileSystem(scope, std::nullopt);
    const auto path = root.str() + "/base/etc/hostname_override";
    // isFile says the override exists, but reading it throws, which forces the fallback path.
    ON_CALL(*fileSystem, isFile(path)).WillByDefault(Return(true));
    ON_CALL(*fileSystem, readFile(path)).WillByDefault(Throw(Common::FileSystem::IFileSystemException("Permission denied")));
    const auto platform = makePlatformUtils();
    TestSupport::LogCapture logs;
    // The fake uname's default node name "web01.example" is cut at the dot to give "web01".
    EXPECT_EQ(platform->getHostname(), "web01");
    const auto records = logs.find(logger, log4cplus::ERROR_LOG_LEVEL, "Defaulting to system hostname as unable to access hostname override file " + path + ": Permission denied");
    // The error has to be logged exactly once, and the following checks tie it to its function and
    // source file.
    ASSERT_EQ(records.size(), 1u) << logs.dump();
    EXPECT_EQ(records[0].function, "checkHostnameOverrideFileImpl");
    EXPECT_THAT(records[0].file, ::testing::EndsWith("common/modules/Common/PlatformUtilsImpl/PlatformUtils.cpp"));
}

TEST(PlatformUtilsHost, FullyQualifiedName)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> canonicalName;
        std::optional<std::string> fileContent; // TARVEX_HOSTNAME_F's file; nothing: variable unset
        std::string expected;
    };
    // getFQDN prefers a dotted canonical name from getaddrinfo and then ignores the file.
    // Otherwise it takes the file named by TARVEX_HOSTNAME_F, without its line ending, when that
    // is dotted. Otherwise it returns the canonical name. When resolution fails, it returns
    // gethostname's "shortname".
    const std::vector<Case> cases = {
        { "dotted canonical name", std::string("web01.corp.example"), std::string("other.example\n"), "web01.corp.example" },
        { "undotted canonical name, dotted file without its line ending", std::string("web01"),
          std::string("web01.example\n"), "web01.example" },
        { "CRLF line ending", std::string("web01"), std::string("web01.example\r\n"), "web01.example" },
        { "undotted file", std::string("web01"), std::string("web01\n"), "web01" },
        { "no variable", std::string("web01"), std::nullopt, "web01" },
        { "resolution fails", std::nullopt, std::nullopt, "shortname" },
    };
    ScopedFakeSystemCalls fakes;
    fakes.calls->hostname = "shortname";
    TestSupport::TempDir dir("fqdn");
    const auto filePath = dir.str() + "/hostname_f";
    const auto platform = makePlatformUtils();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fakes.calls->canonicalName = c.canonicalName;
        if (c.fileContent)
        {
            // The third argument 1 overwrites the value left by the previous row.
            std::ofstream(filePath) << *c.fileContent;
            ::setenv("TARVEX_HOSTNAME_F", filePath.c_str(), 1);
        }
        else
        {
            ::unsetenv("TARVEX_HOSTNAME_F");
        }
        const int freedBefore = fakes.calls->freedLists;
        EXPECT_EQ(platform->getFQDN(), c.expected);
        // Each successful getaddrinfo must be matched by exactly one freeaddrinfo, and a failed
        // one by none.
        EXPECT_EQ(fakes.calls->freedLists - freedBefore, c.canonicalName ? 1 : 0);
    }
    ::unsetenv("TARVEX_HOSTNAME_F");
}

TEST(PlatformUtilsHost, SystemHostNameBufferGrowsUntilTheLimit)
{
    ScopedFakeSystemCalls fakes;
    const auto platform = makePlatformUtils();

    // On ENAMETOOLONG, gethostname is retried with a doubled buffer starting from 1024.
    fakes.calls->hostnameErrno = ENAMETOOLONG;
    fakes.calls->hostnameFailsBelow = 4096;
    fakes.calls->hostname = "long.example";
    // With resolution failing, getFQDN returns gethostname's result directly, which isolates the
    // buffer logic.
    fakes.calls->canonicalName = std::nullopt;
    EXPECT_EQ(platform->getFQDN(), "long.example");
    // A threshold of 4096 makes the 1024 and 2048 attempts fail and the 4096 attempt succeed.
    EXPECT_EQ(fakes.calls->hostnameBufferSizes, (std::vector<std::size_t>{ 1024, 2048, 4096 }));

    fakes.calls->hostnameBufferSizes.clear();
    // Zero makes every size fail. Ten attempts are made, from 1024 up to 1024 × 2^9 = 524288,
    // before the error is raised.
    fakes.calls->hostnameFailsBelow = 0;
    EXPECT_EQ(TestSupport::ErrorText([&] { platform->getFQDN(); }), "hostname is too long");
    EXPECT_EQ(fakes.calls->hostnameBufferSizes.back(), 524288u);
    EXPECT_EQ(fakes.calls->hostnameBufferSizes.size(), 10u);

    // Any other errno is not retried and is reported by its number.
    fakes.calls->hostnameErrno = EFAULT;
    EXPECT_EQ(
        TestSupport::ErrorText([&] { platform->getFQDN(); }),
        "gethostname failed with unexpected error: " + std::to_string(EFAULT));
}

TEST(PlatformUtilsAddresses, ListsAndFirstAddresses)
{
    // Each Interface lists IPv4 addresses, then IPv6 addresses, then the interface name.
    const std::vector<Interface> interfaces = {
        { {}, { { "fe80::1%eth0", 2 } }, "eth0" },
        { { { "10.0.0.5", 0 }, { "10.0.0.6", 0 } }, { { "2001:db8::5", 0 }, { "", 0 } }, "eth1" },
        { { { "10.0.0.5", 0 } }, {}, "eth2" },
    };
    const auto platform = makePlatformUtils();
    EXPECT_EQ(platform->getIPv4Addresses(interfaces), (std::vector<std::string>{ "10.0.0.5", "10.0.0.6", "10.0.0.5" }));
    // The "%eth0" scope suffix is dropped, and an empty address stays in the list.
    EXPECT_EQ(platform->getIPv6Addresses(interfaces), (std::vector<std::string>{ "fe80::1", "2001:db8::5", "" }));
    // The status address is the first entry of the corresponding list.
    EXPECT_EQ(platform->getStatusIPv4Address(interfaces), "10.0.0.5");
    EXPECT_EQ(platform->getStatusIPv6Address(interfaces), "fe80::1");

    TestSupport::LogCapture logs;
    // An empty interface list gives "" and a DEBUG record for each address family.
    EXPECT_EQ(platform->getStatusIPv4Address({}), "");
    EXPECT_EQ(platform->getStatusIPv6Address({}), "");
    EXPECT_TRUE(logs.has(logger, log4cplus::DEBUG_LOG_LEVEL, "No ip4 addresses found")) << logs.dump();
    EXPECT_TRUE(logs.has(logger, log4cplus::DEBUG_LOG_LEVEL, "No ip6 addresses found")) << logs.dump();
}

TEST(PlatformUtilsAddresses, StatusAddressesHonourOverridesAndSwallowTheirErrors)
{
    // Overriding the list getters shows that the status getters go through them virtually.
    class Throwing : public Common::PlatformUtilsImpl::PlatformUtils
    {
    public:
        Throwing() : PlatformUtils(std::make_shared<Common::Threads::NotifyPipe>()) {}
        std::vector<std::string> getIPv4Addresses(const std::vector<Interface>&) const override
        {
            throw std::out_of_range("bad v4");
        }
        std::vector<std::string> getIPv6Addresses(const std::vector<Interface>&) const override
        {
            throw std::out_of_range("bad v6");
        }
    };
    Throwing platform;
    TestSupport::LogCapture logs;
    // The std::out_of_range is caught and "" returned, but it is logged at ERROR for IPv4 and at
    // WARN for IPv6.
    EXPECT_EQ(platform.getStatusIPv4Address({}), "");
    EXPECT_EQ(platform.getStatusIPv6Address({}), "");
    EXPECT_TRUE(logs.has(logger, log4cplus::ERROR_LOG_LEVEL, "Error reading from IPv4 Interfaces vector bad v4")) << logs.dump();
    EXPECT_TRUE(logs.has(logger, log4cplus::WARN_LOG_LEVEL, "Error reading from IPv6 Interfaces vector bad v6")) << logs.dump();
}

TEST(PlatformUtilsAddresses, SharedLocalIpIsTheLibrarysObject)
{
    const auto platform = makePlatformUtils();
    // Pointer equality: the platform hands out the library's global object, not a copy.
    EXPECT_EQ(platform->getSharedLocalIP(), Common::OSUtilitiesImpl::getSharedGlobalLocalIP());
}

TEST(PlatformUtilsHost, BootTimeIsNowLessUptime)
{
    const auto platform = makePlatformUtils();
    struct sysinfo info
    {
    };
    ASSERT_EQ(::sysinfo(&info), 0);
    // Boot time is expected to be the current time less the sysinfo uptime, in seconds.
    const auto expected = std::time(nullptr) - info.uptime;
    const auto bootTime = std::stoll(platform->getBootTime());
    // The 3 s tolerance covers the clock moving between this sysinfo call and the platform's own.
    EXPECT_NEAR(static_cast<double>(bootTime), static_cast<double>(expected), 3.0);
}

TEST(PlatformUtilsLastUser, FirstLoginRecordOfLast)
{
    struct Case
    {
        const char* name;
        std::string output;
        std::string expected;
    };
    // The user is the first word, up to the first space, of the first login line. Reboot lines and
    // lines indented with spaces are skipped, and the "wtmp begins" trailer after the blank line
    // is not taken as a user. A tab is not treated as indentation, so "\tbob" is returned as is. A
    // user literally named wtmp is still reported.
    const std::vector<Case> cases = {
        { "reboot record first", "reboot   system boot  6.1.0 Mon Dec 14 09:00   still running\n"
                                 "root     pts/0        10.0.0.1 Mon Dec 14 10:00   still logged in\n\n"
                                 "wtmp begins Mon Dec  1 00:00:00 2026\n",
          "root" },
        { "no login records", "\nwtmp begins Mon Dec  1 00:00:00 2026\n", "unknown" },
        { "only reboots and indented lines", "reboot   system boot\n  alice pts/1\n", "unknown" },
        { "tab before the first space", "\tbob pts/2\n", "\tbob" },
        { "no line feed", "carol", "carol" },
        { "a user called wtmp", "wtmp     pts/3\n", "wtmp" },
    };
    std::optional<Common::FileSystem::ScopedReplaceFileSystem> scope;
    auto* fileSystem = installFileSystem(scope, std::nullopt);
    // Without this, the program would not be run at all, as the next test shows.
    ON_CALL(*fileSystem, isExecutable("/usr/bin/last")).WillByDefault(Return(true));
    const auto platform = makePlatformUtils();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Scripts one run of the program with this output and exit status 0.
        TestSupport::FakeProcessCreator processes({ c.output, 0 });
        EXPECT_EQ(platform->getLastLoggedInUser(), c.expected);
        ASSERT_EQ(processes.runs().size(), 1u);
        EXPECT_EQ(processes.runs()[0].path, "/usr/bin/last");
        // "-1" limits output to one record and "-w" widens the name columns.
        EXPECT_EQ(processes.runs()[0].arguments, (std::vector<std::string>{ "-w", "-1" }));
    }
}

TEST(PlatformUtilsLastUser, FailuresGiveUnknownWithTheirRecord)
{
    std::optional<Common::FileSystem::ScopedReplaceFileSystem> scope;
    auto* fileSystem = installFileSystem(scope, std::nullopt);
    const auto platform = makePlatformUtils();
    {
        TestSupport::FakeProcessCreator processes({ "root pts/0\n", 0 });
        TestSupport::LogCapture logs;
        // The executable check fails, so nothing is run and "unknown" is returned.
        EXPECT_EQ(platform->getLastLoggedInUser(), "unknown");
        EXPECT_TRUE(processes.runs().empty());
        EXPECT_TRUE(logs.has(logger, log4cplus::ERROR_LOG_LEVEL, "/usr/bin/last not available")) << logs.dump();
    }
    ON_CALL(*fileSystem, isExecutable("/usr/bin/last")).WillByDefault(Return(true));
    {
        // A nonzero exit puts the program's output into the logged error.
        TestSupport::FakeProcessCreator processes({ "last: cannot open /var/log/wtmp\n", 1 });
        TestSupport::LogCapture logs;
        EXPECT_EQ(platform->getLastLoggedInUser(), "unknown");
        EXPECT_TRUE(logs.has(
            logger, log4cplus::ERROR_LOG_LEVEL,
            "Failed to access /usr/bin/last - unknown last logged in user: last: cannot open /var/log/wtmp\n"))
            << logs.dump();
    }
    {
        // Exit status 0 with empty output is also treated as a failure.
        TestSupport::FakeProcessCreator processes({ "", 0 });
        TestSupport::LogCapture logs;
        EXPECT_EQ(platform->getLastLoggedInUser(), "unknown");
        EXPECT_TRUE(logs.has(logger, log4cplus::ERROR_LOG_LEVEL, "/usr/bin/last returned no output")) << logs.dump();
    }
    {
        // A hung program is killed; what it wrote is still examined, and a killed one never exits 0.
        TestSupport::FakeProcessScript script;
        // This would be a valid user line if the program had exited normally.
        script.output = "dave pts/4\n";
        script.unfinishedWaits = -1;
        TestSupport::FakeProcessCreator processes(script);
        TestSupport::LogCapture logs;
        EXPECT_EQ(platform->getLastLoggedInUser(), "unknown");
        ASSERT_EQ(processes.runs().size(), 1u);
        EXPECT_TRUE(processes.runs()[0].killed);
        // The platform waits once before killing the program.
        EXPECT_EQ(processes.runs()[0].waits, 1);
        EXPECT_TRUE(logs.has(logger, log4cplus::ERROR_LOG_LEVEL, "/usr/bin/last hung")) << logs.dump();
        const auto records = logs.find(logger, log4cplus::ERROR_LOG_LEVEL, "/usr/bin/last hung");
        ASSERT_FALSE(records.empty());
        // The hung record must come from getLastLoggedInUser itself.
        EXPECT_EQ(records[0].function, "getLastLoggedInUser");
    }
}

TEST(PlatformUtilsHostIdentifier, FileWithoutLineFeedsOrUnknown)
{
    TestSupport::ScopedInstallRoot root;
    const auto platform = makePlatformUtils();
    const auto path = root.str() + "/base/etc/host_identifier";
    {
        TestSupport::LogCapture logs;
        // A missing file gives "unknown" with a warning, not an error.
        EXPECT_EQ(platform->readHostIdentifier(), "unknown");
        EXPECT_TRUE(logs.has(logger, log4cplus::WARN_LOG_LEVEL, "Failed to read host identifier as file not present")) << logs.dump();
    }
    std::filesystem::create_directories(root.str() + "/base/etc");
    std::ofstream(path) << "abc\ndef\n";
    // The same platform reads the file again on each call. Line feeds are removed, so "abc\ndef\n"
    // becomes "abcdef".
    EXPECT_EQ(platform->readHostIdentifier(), "abcdef");
    std::ofstream(path) << "a b\r\nc";
    // Only "\n" is removed: the space and "\r" survive.
    EXPECT_EQ(platform->readHostIdentifier(), "a b\rc");
}

TEST(PlatformUtilsHostIdentifier, UnreadableFileGivesUnknownWithTheDetail)
{
    TestSupport::ScopedInstallRoot root;
    std::optional<Common::FileSystem::ScopedReplaceFileSystem> scope;
    auto* fileSystem = installFileSystem(scope, std::nullopt);
    ON_CALL(*fileSystem, readFile(root.str() + "/base/etc/host_identifier"))
        .WillByDefault(Throw(Common::FileSystem::IFileSystemException("common/x.cpp", 12, "Permission denied")));
    const auto platform = makePlatformUtils();
    TestSupport::LogCapture logs;
    EXPECT_EQ(platform->readHostIdentifier(), "unknown");
    EXPECT_TRUE(logs.has(logger, log4cplus::ERROR_LOG_LEVEL, "Failed to read host identifier: Permission denied common/x.cpp:12"))
        << logs.dump();
}

TEST(PlatformUtilsHost, TheRealHostAnswers)
{
    TestSupport::ScopedInstallRoot root;
    const auto platform = makePlatformUtils();
    utsname info{};
    ASSERT_EQ(::uname(&info), 0);
    EXPECT_EQ(platform->getPlatform(), "linux");
    EXPECT_EQ(platform->getArchitecture(), info.machine);
    EXPECT_EQ(platform->getKernelVersion(), info.release);
    // The expected hostname is the real node name up to its first dot; the fresh install root has
    // no override file.
    EXPECT_EQ(platform->getHostname(), std::string(info.nodename).substr(0, std::string(info.nodename).find('.')));
    EXPECT_FALSE(platform->getLastLoggedInUser().empty());
    // The fresh install root holds no host_identifier file.
    EXPECT_EQ(platform->readHostIdentifier(), "unknown");
}
