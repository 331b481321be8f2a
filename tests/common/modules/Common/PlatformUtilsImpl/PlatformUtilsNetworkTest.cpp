/*
 * Tests the MAC address list and machine id of the platform utilities. The MAC tests create
 * interfaces with ip -batch inside a new network namespace in a child process and compare what the
 * child prints; where no namespace can be made, the test is skipped. The machine id is read from
 * base/etc/machine_id.txt under a scoped install root. When that file cannot be read, the id is
 * generated from the sorted MAC addresses as an MD5 of an MD5 of a fixed prefix plus the joined
 * addresses, and the read error is logged on each call.
 */
#include "Common/FileSystem/IFileSystemException.h"
#include "Common/SslImpl/Digest.h"
#include "PlatformUtilsTestHelpers.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedInstallRoot.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sched.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace PlatformUtilsTest;
using ::testing::Return;
using ::testing::Throw;

namespace
{
    // Separate exit codes let the parent tell a namespace that cannot be made, which skips the
    // test, from a failed ip setup, which fails it.
    constexpr int cannotIsolate = 77;
    constexpr int setupFailed = 78;

    std::string joined(const std::vector<std::string>& texts, const std::string& separator = "")
    {
        std::string result;
        for (const auto& text : texts)
        {
            // The separator goes only between items, so a single item has none and an empty list
            // gives an empty string.
            result += (result.empty() ? "" : separator) + text;
        }
        return result;
    }

    std::string expectedGeneratedId(const std::vector<std::string>& macs)
    {
        using Common::SslImpl::calculateDigest;
        // The expected generated id: an MD5 taken over the MD5 of the prefix followed by the
        // addresses joined with no separator.
        return calculateDigest(Common::SslImpl::md5, calculateDigest(Common::SslImpl::md5, "wdrx-machineid" + joined(macs)));
    }

    // Runs query in a child process inside a network namespace of its own, after `ip -batch`
    // has run the commands there; the child prints what query returns. Interfaces made for
    // one test never reach the others, which share the suite's namespace.
    TestSupport::ChildOutcome inPrivateNetwork(const std::vector<std::string>& ipCommands, const std::function<std::string()>& query)
    {
        // The batch file is written and closed before the child starts, so ip reads complete
        // commands.
        TestSupport::TempDir dir("platform-net");
        const auto batch = dir.str() + "/ip.batch";
        {
            std::ofstream file(batch);
            for (const auto& command : ipCommands)
            {
                file << command << "\n";
            }
        }
        return TestSupport::runInChild([&] {
            if (::unshare(CLONE_NEWNET) != 0)
            {
                return cannotIsolate;
            }
            // ip runs inside the new namespace, so its interfaces go away when the child exits.
            const auto setup = TestSupport::runProgram("/usr/sbin/ip", { "-batch", batch });
            if (setup.exitCode != 0)
            {
                std::cerr << setup.out << setup.err;
                return setupFailed;
            }
            std::cout << query() << std::flush;
            return 0;
        });
    }

// A macro rather than a function, because GTEST_SKIP and ASSERT_EQ must return from the test body
// itself.
#define RUN_IN_PRIVATE_NETWORK(outcome, commands, query)                                   \
    const auto outcome = inPrivateNetwork(commands, query);                               \
    if ((outcome).exitCode == cannotIsolate)                                               \
    {                                                                                      \
        GTEST_SKIP() << "no private network namespace can be made here (needs root)";      \
    }                                                                                      \
    ASSERT_EQ((outcome).exitCode, 0) << (outcome).err

    // Makes machine_id.txt look present but unreadable, so getMachineId generates the id; returns
    // the addresses and the id as one string for the parent to compare.
    std::string macsAndGeneratedId()
    {
        TestSupport::ScopedInstallRoot root;
        std::optional<Common::FileSystem::ScopedReplaceFileSystem> scope;
        auto* fileSystem = installFileSystem(scope, std::nullopt);
        const auto machineIdFile = root.str() + "/base/etc/machine_id.txt";
        ON_CALL(*fileSystem, isFile(machineIdFile)).WillByDefault(Return(true));
        ON_CALL(*fileSystem, readFile(machineIdFile)).WillByDefault(Throw(Common::FileSystem::IFileSystemException("denied")));
        const auto platform = makePlatformUtils();
        return joined(platform->getMacAddresses(), ",") + "|" + platform->getMachineId();
    }
} // namespace

TEST(PlatformUtilsMacAddresses, LoopbackAloneGivesNoAddress)
{
    RUN_IN_PRIVATE_NETWORK(outcome, (std::vector<std::string>{ "link set lo up" }), macsAndGeneratedId);
    // With only loopback up, no address is listed and the id is generated from an empty list.
    EXPECT_EQ(outcome.out, "|" + expectedGeneratedId({}));
}

TEST(PlatformUtilsMacAddresses, SortedUniqueAddressesOfInterfacesWithIPv4)
{
    const std::vector<std::string> commands = {
        "link set lo up",
        // Created first, so the kernel lists eth1 before eth0.
        "link add eth1 address 52:54:00:00:00:02 type veth peer name eth0 address 52:54:00:00:00:01",
        "address add 10.0.1.1/24 dev eth1",
        "address add 10.0.0.1/24 dev eth0",
        // A second address on one link: its alias is listed again with the same hardware address.
        "address add 10.0.1.2/24 dev eth1 label eth1:1",
        // A tunnel has no hardware address.
        "tuntap add tun0 mode tun",
        "address add 10.2.0.1/24 dev tun0",
        // The peer without an IPv4 address is not listed at all.
        "link add na address 0a:1b:2c:3d:4e:5f type veth peer name nb address 02:00:00:00:00:99",
        "address add 10.3.0.1/24 dev na",
    };
    RUN_IN_PRIVATE_NETWORK(outcome, commands, macsAndGeneratedId);
    // Since loopback alone lists nothing, the all-zero entry comes from tun0; eth1's alias adds no
    // duplicate, and the list is sorted.
    const std::vector<std::string> expected = { "00:00:00:00:00:00", "0a:1b:2c:3d:4e:5f", "52:54:00:00:00:01", "52:54:00:00:00:02" };
    EXPECT_EQ(outcome.out, joined(expected, ",") + "|" + expectedGeneratedId(expected));
}

TEST(PlatformUtilsMacAddresses, EveryInterfaceIsListedHoweverMany)
{
    std::vector<std::string> commands;
    std::vector<std::string> expected;
    // Forty interfaces show that the list has no small cap; %02x zero-pads the last byte so
    // creation order matches the sorted order.
    for (int index = 0; index < 40; ++index)
    {
        char mac[18];
        std::snprintf(mac, sizeof(mac), "02:00:00:00:01:%02x", index);
        expected.push_back(mac);
        const auto name = "m" + std::to_string(index);
        commands.push_back("link add " + name + " address " + mac + " type veth peer name p" + std::to_string(index));
        commands.push_back("address add 10.4." + std::to_string(index) + ".1/24 dev " + name);
    }
    RUN_IN_PRIVATE_NETWORK(outcome, commands, [] { return joined(makePlatformUtils()->getMacAddresses(), ","); });
    EXPECT_EQ(outcome.out, joined(expected, ","));
}

TEST(PlatformUtilsMachineId, FileContentAsReadOrEmptyWithoutFile)
{
    TestSupport::ScopedInstallRoot root;
    const auto platform = makePlatformUtils();
    TestSupport::LogCapture logs;
    EXPECT_EQ(platform->getMachineId(), "");
    // Once the file exists, the next call returns its content unchanged, trailing newline
    // included, so the earlier empty result was not kept.
    std::filesystem::create_directories(root.str() + "/base/etc");
    std::ofstream(root.str() + "/base/etc/machine_id.txt") << "4f1c0ddc1b7e4b2a\n";
    EXPECT_EQ(platform->getMachineId(), "4f1c0ddc1b7e4b2a\n");
    EXPECT_TRUE(logs.messages("PlatformUtilsImpl").empty()) << logs.dump();
}

TEST(PlatformUtilsMachineId, UnreadableFileIsLoggedAndTheIdGeneratedAlike)
{
    TestSupport::ScopedInstallRoot root;
    std::optional<Common::FileSystem::ScopedReplaceFileSystem> scope;
    auto* fileSystem = installFileSystem(scope, std::nullopt);
    const auto path = root.str() + "/base/etc/machine_id.txt";
    ON_CALL(*fileSystem, isFile(path)).WillByDefault(Return(true));
    ON_CALL(*fileSystem, readFile(path))
        .WillByDefault(Throw(Common::FileSystem::IFileSystemException("common/y.cpp", 7, "Permission denied")));
    const auto platform = makePlatformUtils();
    TestSupport::LogCapture logs;
    const auto first = platform->getMachineId();
    // The generated id matches the one built from this host's MAC addresses, and a second call
    // gives the same id.
    EXPECT_EQ(first, expectedGeneratedId(platform->getMacAddresses()));
    EXPECT_EQ(platform->getMachineId(), first);
    const auto records =
        logs.find("PlatformUtilsImpl", log4cplus::ERROR_LOG_LEVEL, "Failed to read QZV Machine ID: Permission denied common/y.cpp:7");
    // Both calls log the read error, with the exception's file and line appended, and the record
    // names getMachineId as its function.
    ASSERT_EQ(records.size(), 2u) << logs.dump();
    EXPECT_EQ(records[0].function, "getMachineId");
}
