/*
 * Checks PXRConfig's load and save of the key=value file base/etc/pxr.config inside the fixture's
 * install root. Tests prepare the file with write and linesOf, drive a PXRConfig through setters,
 * load and save, then compare the file text, the getters, the file's mode and owners, and the
 * warnings and errors the fixture captures. Together they pin the key order save uses, the
 * defaults a fresh object writes, how bad or missing values leave fields alone, and how read and
 * write failures are logged rather than thrown. A value holding a line break is the one case here
 * that throws.
 */
#include "ConfigTestFixture.h"

#include "pxr/OndraConfigImpl/KeyValueLineException.h"
#include "pxr/OndraConfigImpl/PXRConfig.h"

#include "Common/FileSystem/IFileSystemException.h"
#include "Common/FileSystem/ScopedReplaceFileSystem.h"
#include "tests/support/MockFileSystem.h"

#include <gmock/gmock.h>

using pxr::OndraConfigImpl::PXRConfig;
using namespace ConfigTest;

namespace
{
    // Relative to the install root; pathOf turns it into the absolute path that log messages
    // quote.
    const std::string configFile = "base/etc/pxr.config";

    class PXRConfigTest : public InstallRootTest
    {
    };

    // Every key, in the order save writes them.
    const std::vector<std::string> everyKey = {
        "PXRORIGINURL=https://origin.example:443",
        "PXRPUSHURL=https://push.example",
        "PXRID=endpoint-7",
        "PXRPassword=pass=word",
        "device_id=dev-1",
        "tenant_id=ten-1",
        "lumor_host_id=host-1",
        "lumor_tenant_id=lten-1",
        "ostrel_domain_id=dom-1",
        "ostrel_agent_id=agent-1",
        "current_relay_id=None",
        "jwt_token=eyJ.abc.def",
        "jwt_expiry=1735689600",
        "use_direct=false",
        "use_system_proxy=false",
        "send_datafeed=true",
        "aggressive_mode=true",
        "command_poll_interval=-5",
        "flags_poll_interval=3600",
        "push_fallback_interval=60",
        "push_ping_timeout_interval=30",
        "policy_poll_interval=2147483647",
        "daily_data_limit=9223372036854775807",
        "products=BASE,EDR",
        "features=TELMERA,CORE",
    };
} // namespace

// A fresh object writes only fields that have a value, except PXRPassword, whose line is written
// even when empty; empty ids, tokens and lists are left out.
TEST_F(PXRConfigTest, FreshConfigurationSavesItsDefaultsWithTheProductOwnership)
{
    EXPECT_TRUE(PXRConfig().save());
    EXPECT_EQ(
        read(configFile),
        linesOf({ "PXRPassword=",
                  "current_relay_id=None",
                  "use_direct=true",
                  "use_system_proxy=true",
                  "send_datafeed=false",
                  "aggressive_mode=false",
                  "command_poll_interval=120",
                  "flags_poll_interval=14400",
                  "push_fallback_interval=120",
                  "push_ping_timeout_interval=90",
                  "policy_poll_interval=21600",
                  "daily_data_limit=262144000" }));
    const auto ownership = ownershipOf(pathOf(configFile));
    // Mode 0640 gives the owner read and write and the group read only.
    EXPECT_EQ(ownership.mode, 0640u);
    EXPECT_EQ(ownership.user, "tarvex-wdr-local");
    EXPECT_EQ(ownership.group, "tarvex-wdr-group");
    // An empty tmp shows the temporary file the save goes through was renamed into place, not left
    // behind.
    EXPECT_TRUE(std::filesystem::is_empty(pathOf("tmp")));
}

// The everyKey values probe what a round trip must keep: an '=' inside the password, a negative
// interval, the largest signed 32-bit and 64-bit numbers and the literal None.
TEST_F(PXRConfigTest, LoadThenSaveReproducesTheFileLineForLine)
{
    write(configFile, linesOf(everyKey));
    PXRConfig config;
    config.load();
    // Only the first '=' separates key from value, so the rest stays in the password.
    EXPECT_EQ(config.getPxrPassword(), "pass=word");
    EXPECT_EQ(config.getCurrentRelayId(), "None");  // "None" is not translated back to empty
    EXPECT_EQ(config.getCommandPollInterval(), -5);
    // The largest signed 64-bit value loads unchanged into the unsigned limit.
    EXPECT_EQ(config.getDailyDataLimit(), 9223372036854775807ULL);
    EXPECT_EQ(config.getProducts(), (std::vector<std::string>{ "BASE", "EDR" }));
    EXPECT_FALSE(config.getUseDirect());
    // Emptying the file first makes the comparison prove that save rewrote every line from memory.
    write(configFile, "");
    config.save();
    EXPECT_EQ(read(configFile), linesOf(everyKey));
    // A clean round trip logs no warning or error.
    EXPECT_TRUE(messages().empty()) << logs.dump();
}

// Products and features are saved as comma-joined lines and split on every comma at load, so an
// item holding a comma comes back as two. Tracing { "" }: joining one empty item gives an empty
// value, no line is written, and load returns an empty list rather than one empty string.
TEST_F(PXRConfigTest, ListsAreJoinedWithCommasAndEmptyListsLoadBackEmpty)
{
    const struct
    {
        std::vector<std::string> products;
        std::string productsLine;  // "" for no line
        std::vector<std::string> loaded;
    } cases[] = {
        { { "a", "b" }, "products=a,b", { "a", "b" } },
        { { "a" }, "products=a", { "a" } },
        { {}, "", {} },
        { { "" }, "", {} },
        { { "a,b" }, "products=a,b", { "a", "b" } },  // a "," inside an item splits it
        { { "a", "", "b" }, "products=a,,b", { "a", "", "b" } },
    };
    for (const auto& c : cases)
    {
        PXRConfig saved;
        saved.setProducts(c.products);
        saved.setFeatures(c.products);
        saved.save();
        const std::string content = read(configFile);
        // No expected line means neither list key may appear anywhere in the file.
        if (c.productsLine.empty())
        {
            EXPECT_THAT(content, ::testing::Not(::testing::HasSubstr("products")));
            EXPECT_THAT(content, ::testing::Not(::testing::HasSubstr("features")));
        }
        else
        {
            // Newlines on both sides make the whole line match, so products=a cannot pass by
            // matching the start of products=a,b.
            EXPECT_THAT(content, ::testing::HasSubstr("\n" + c.productsLine + "\n"));
        }

        PXRConfig loaded;
        // The stale values must be gone after load even when the file has no products or features
        // line, so a load that reads the file replaces both lists.
        loaded.setProducts({ "stale" });
        loaded.setFeatures({ "stale" });
        loaded.load();
        EXPECT_EQ(loaded.getProducts(), c.loaded) << c.productsLine;
        EXPECT_EQ(loaded.getFeatures(), c.loaded) << c.productsLine;
    }
}

// Each bad value leaves its field at the default while the other lines still load.
TEST_F(PXRConfigTest, UnusableValuesKeepTheFieldAndOtherKeysStillLoad)
{
    write(
        configFile,
        linesOf({ "use_direct=yes",
                  "use_system_proxy=false",
                  "policy_poll_interval=4294967296",
                  "command_poll_interval=-1",
                  "flags_poll_interval=",
                  "push_fallback_interval=30s",
                  "daily_data_limit=0",
                  "unknown_key=kept out",
                  "PXRID = spaced ",
                  " tenant_id=indented" }));
    PXRConfig config;
    config.setTenantId("before");
    config.load();
    // yes is not a recognised bool, so use_direct keeps its default true and a warning is logged.
    EXPECT_TRUE(config.getUseDirect());
    EXPECT_FALSE(config.getUseSystemProxy());
    EXPECT_EQ(config.getPolicyPollInterval(), 21600);  // read through the 32-bit reader
    EXPECT_EQ(config.getCommandPollInterval(), 120);   // a stored -1 is never taken
    // An empty value fails stoi and keeps the default 14400 with a warning.
    EXPECT_EQ(config.getFlagsPollInterval(), 14400);
    // stoi stops at the first non-digit, so 30s reads as 30 without a warning.
    EXPECT_EQ(config.getPushFallbackInterval(), 30);
    EXPECT_EQ(config.getDailyDataLimit(), 0u);
    // Blanks after the key and around the value are dropped, yet the blank before tenant_id leaves
    // that key unmatched, so the value set earlier stays.
    EXPECT_EQ(config.getPxrId(), "spaced");
    EXPECT_EQ(config.getTenantId(), "before");

    // Warnings are expected in this order, each conversion failure quoting the raw text; -1, 30s
    // and 0 produce none.
    EXPECT_EQ(
        warnings(),
        (std::vector<std::string>{
            "flags_poll_interval failed to convert ''. Failed to find integer from output: ''. Error message: stoi",
            "policy_poll_interval failed to convert '4294967296'. Failed to find integer from output: '4294967296'. "
            "Error message: stoi",
            "Failed to convert value to bool: yes" }))
        << logs.dump();

    config.save();
    // Keys the class does not know are not carried into the saved file.
    EXPECT_THAT(read(configFile), ::testing::Not(::testing::HasSubstr("unknown_key")));
}

TEST_F(PXRConfigTest, DailyDataLimitAboveTheSignedRangeReadsBackAfterASave)
{
    // save writes the limit unsigned; a load must take that form back, and the signed form of
    // the same bits that older files hold.
    const struct
    {
        std::string line;
        std::uint64_t loaded;
    } cases[] = {
        { "daily_data_limit=18446744073709551611", 18446744073709551611ULL },
        { "daily_data_limit=9223372036854775808", 9223372036854775808ULL },
        { "daily_data_limit=-5", 18446744073709551611ULL },
        { "daily_data_limit=18446744073709551616", 262144000 },  // too big either way: the default stays
    };
    // Tracing -5: read as signed and taken as unsigned it becomes 2^64 - 5 = 18446744073709551611,
    // which save writes unsigned and the second load reads back unchanged; 2^64 fits neither form,
    // so the default 262144000 stays.
    for (const auto& c : cases)
    {
        write(configFile, c.line + "\n");
        PXRConfig first;
        first.load();
        EXPECT_EQ(first.getDailyDataLimit(), c.loaded) << c.line;
        // Loading the saved file into a second object proves load accepts the unsigned form save
        // writes.
        first.save();
        PXRConfig second;
        second.load();
        EXPECT_EQ(second.getDailyDataLimit(), c.loaded) << c.line;
    }
}

// A missing file keeps every value set before load and logs an error naming the full path.
TEST_F(PXRConfigTest, MissingFileLogsAndChangesNothing)
{
    PXRConfig config;
    config.setProducts({ "a" });
    config.setJwtToken("jwt");
    config.load();
    EXPECT_EQ(config.getProducts(), std::vector<std::string>{ "a" });
    EXPECT_EQ(config.getJwtToken(), "jwt");
    EXPECT_TRUE(logs.has("OndraConfigImpl", log4cplus::ERROR_LOG_LEVEL, "Config file: " + pathOf(configFile) + " is missing"))
        << logs.dump();
}

// A new id and an empty password change only those two lines; every other loaded key is written
// back unchanged and in its place.
TEST_F(PXRConfigTest, ReregistrationKeepsEveryOtherKey)
{
    write(configFile, linesOf(everyKey));
    PXRConfig config;
    config.load();
    config.setPxrId("reregister");
    config.setPxrPassword("");
    config.save();
    auto expected = everyKey;
    // Indices 2 and 3 are the PXRID and PXRPassword entries of everyKey.
    expected[2] = "PXRID=reregister";
    expected[3] = "PXRPassword=";
    EXPECT_EQ(read(configFile), linesOf(expected));
}

TEST_F(PXRConfigTest, FailedWriteIsLoggedAndSaveReturns)
{
    // A directory where the file should be: the rename over it fails, even for root.
    write("base/etc/pxr.config/entry", "");
    // save reports the failure by returning false, not by throwing, after exactly one warning.
    EXPECT_FALSE(PXRConfig().save());
    EXPECT_EQ(logs.find("OndraConfigImpl", log4cplus::WARN_LOG_LEVEL, "Failed to write config file with error: ").size(), 1u)
        << logs.dump();
    // The directory survives and the temporary file is removed even though the rename failed.
    EXPECT_TRUE(std::filesystem::is_directory(pathOf(configFile)));
    EXPECT_TRUE(std::filesystem::is_empty(pathOf("tmp")));
}

// save checks values before touching the file and lets KeyValueLineException escape; the newline
// in the token would otherwise start its own PXRID line.
TEST_F(PXRConfigTest, ValueWithALineBreakIsRefusedBeforeTheFileIsTouched)
{
    write(configFile, "PXRID=old\n");
    PXRConfig config;
    config.setJwtToken("eyJ\nPXRID=attacker");
    EXPECT_THROW(config.save(), pxr::OndraConfigImpl::KeyValueLineException);
    EXPECT_EQ(read(configFile), "PXRID=old\n");
}

// The NiceMock reports the path as a file but throws from readLines; calls without expectations
// get gmock defaults.
TEST_F(PXRConfigTest, UnreadableFileIsLoggedAndChangesNothing)
{
    auto fileSystem = std::make_unique<::testing::NiceMock<TestSupport::MockFileSystem>>();
    EXPECT_CALL(*fileSystem, isFile(pathOf(configFile))).WillOnce(::testing::Return(true));
    EXPECT_CALL(*fileSystem, readLines(pathOf(configFile)))
        .WillOnce(::testing::Throw(Common::FileSystem::IFileSystemException("Failed to read it")));
    // The mock is moved into ScopedReplaceFileSystem for the rest of the test, so its expectations
    // are set before the move.
    Common::FileSystem::ScopedReplaceFileSystem replaced(std::move(fileSystem));
    PXRConfig config;
    config.load();
    EXPECT_TRUE(logs.has(
        "OndraConfigImpl",
        log4cplus::ERROR_LOG_LEVEL,
        "Failed to read from config file " + pathOf(configFile) + " with error: Failed to read it"))
        << logs.dump();
    // The read error leaves use_direct at its default true.
    EXPECT_EQ(config.getUseDirect(), true);
}
