/*
 * Checks PXRRootConfig with base/etc/root.config: save writes only fields that are set, in a fixed
 * key order and with mode 0600; load accepts keys in any order and trims values; a missing file
 * warns only when the .tarvex marker exists.
 */
#include "ConfigTestFixture.h"

#include "pxr/OndraConfigImpl/PXRRootConfig.h"

using pxr::OndraConfigImpl::PXRRootConfig;
using namespace ConfigTest;

namespace
{
    const std::string rootFile = "base/etc/root.config";

    class PXRRootConfigTest : public InstallRootTest
    {
    };
} // namespace

TEST_F(PXRRootConfigTest, EmptyConfigurationWritesNothing)
{
    // With nothing set, save creates no file and leaves an existing one untouched.
    PXRRootConfig().save();
    EXPECT_FALSE(std::filesystem::exists(pathOf(rootFile)));
    write(rootFile, "PXRURL=old\n");
    PXRRootConfig().save();
    EXPECT_EQ(read(rootFile), "PXRURL=old\n");
}

TEST_F(PXRRootConfigTest, SavesTheSetValuesInOrderReadableByItsOwnerOnly)
{
    PXRRootConfig config;
    config.setPxrToken("token");
    config.setPxrUrl("https://console.example/tarvex/management/ep");
    // PXRURL is written before PXRToken whatever order the setters ran in.
    config.save();
    EXPECT_EQ(read(rootFile), "PXRURL=https://console.example/tarvex/management/ep\nPXRToken=token\n");
    // 0600 lets only the owner read or write the file.
    EXPECT_EQ(ownershipOf(pathOf(rootFile)).mode, 0600u);
}

TEST_F(PXRRootConfigTest, LoadTakesKeysInAnyOrderAndSavesThemBackInItsOwn)
{
    write(
        rootFile,
        linesOf({ "pxrCert = /certs/pxr.crt",
                  "proxyPassword=p=ss",
                  "proxyUsername= user ",
                  "proxy=http://proxy:3128",
                  "customerToken=ct",
                  "PXRToken=tok",
                  "PXRURL=https://c.example/x",
                  "CAFILE=/ca.pem",
                  "unknown=ignored" }));
    PXRRootConfig config;
    // Blanks around keys and values are trimmed, an '=' inside a value is kept and unknown is
    // dropped.
    config.load();
    EXPECT_EQ(config.getCaFile(), "/ca.pem");
    EXPECT_EQ(config.getPxrCert(), "/certs/pxr.crt");
    EXPECT_EQ(config.getCustomerToken(), "ct");
    // Save writes keys in its own fixed order, not the file's.
    config.save();
    EXPECT_EQ(
        read(rootFile),
        linesOf({ "CAFILE=/ca.pem",
                  "PXRURL=https://c.example/x",
                  "PXRToken=tok",
                  "proxy=http://proxy:3128",
                  "proxyUsername=user",
                  "proxyPassword=p=ss",
                  "customerToken=ct",
                  "pxrCert=/certs/pxr.crt" }));
}

TEST_F(PXRRootConfigTest, LoadKeepsValuesTheFileLacks)
{
    write(rootFile, "PXRURL=https://c.example\n");
    PXRRootConfig config;
    config.setCustomerToken("set earlier");
    // A field the file lacks keeps its earlier value and gets one debug line.
    config.load();
    EXPECT_EQ(config.getCustomerToken(), "set earlier");
    EXPECT_EQ(config.getPxrUrl(), "https://c.example");
    EXPECT_TRUE(logs.has(
        "OndraConfigImpl", log4cplus::DEBUG_LOG_LEVEL, "Field customerToken not currently present in " + pathOf(rootFile)))
        << logs.dump();
}

TEST_F(PXRRootConfigTest, MissingFileWarnsOnlyOnAnInstalledProduct)
{
    // The .tarvex file at the install root marks an installed product; only then is a missing file
    // reported.
    for (const bool installed : { false, true })
    {
        if (installed)
        {
            write(".tarvex", "");
        }
        logs.clear();
        PXRRootConfig config;
        config.setPxrUrl("kept");
        config.load();
        EXPECT_EQ(config.getPxrUrl(), "kept");
        std::vector<std::string> expected;
        if (installed)
        {
            expected.push_back("Config file: " + pathOf(rootFile) + " is missing");
        }
        EXPECT_EQ(messages(), expected) << logs.dump();
    }
}

TEST_F(PXRRootConfigTest, FailuresAreLoggedAndChangeNothing)
{
    // A directory where the file should be: not a file to load, and no file can replace it.
    write("base/etc/root.config/entry", "");
    // load finds no file at the path and save cannot replace the directory; only the write failure
    // is logged as an error, and pxrUrl keeps its value.
    PXRRootConfig config;
    config.setPxrUrl("u");
    config.load();
    config.save();
    EXPECT_EQ(config.getPxrUrl(), "u");
    EXPECT_EQ(
        logs.find("OndraConfigImpl", log4cplus::ERROR_LOG_LEVEL, "Failed to write root config file with error: ").size(), 1u)
        << logs.dump();
}
