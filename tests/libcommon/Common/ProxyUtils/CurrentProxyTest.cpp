#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/ProxyUtils/CurrentProxy.h"
#include "Common/ProxyUtils/ProxyFileException.h"
#include "Common/ProxyUtils/ProxyUtils.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

using namespace Common::ProxyUtils;
using Common::PXR::ConnectionMethod;
using Common::PXR::MessageRelay;
using Common::PXR::Proxy;

TEST(CurrentProxyFile, EveryMethodRoundTripsThroughTheFile)
{
    TestSupport::TempDir dir;
    const std::string path = dir / "current_proxy";
    struct Case
    {
        ConnectionMethod method;
        std::string address; // as getCurrentProxy gives it
        bool hasCredentials;
    };
    // The address is host:port when a port is given and the bare host when the port is empty.
    const std::vector<Case> cases{
        {ConnectionMethod::direct(), "", false},
        {ConnectionMethod::viaProxy(Proxy{"proxy.example", "3128", "", ""}), "proxy.example:3128", false},
        {ConnectionMethod::viaProxy(Proxy{"http://proxy.example", "", "alice", "pa:ss"}), "http://proxy.example", true},
        {ConnectionMethod::viaMessageRelay(MessageRelay{"relay.example", "8190", "bob", "s3cret", 2, "relay-7"}),
         "relay.example:8190", true},
    };
    for (const auto& c : cases)
    {
        writeCurrentProxyFile(c.method, path);
        const auto content = dir.readFile("current_proxy");
        // Neither password may appear in clear text in the file.
        EXPECT_EQ(content.find("s3cret"), std::string::npos);
        EXPECT_EQ(content.find("pa:ss"), std::string::npos);
        struct stat info{};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // Masking with 07777 drops the file-type bits, leaving only the permission bits, which
        // must be exactly 0640.
        EXPECT_EQ(info.st_mode & 07777, 0640u);

        const auto method = getCurrentProductConnectionMethod(path);
        ASSERT_TRUE(method.isOk());
        EXPECT_EQ(method.value(), c.method);

        const auto current = getCurrentProxy(path);
        EXPECT_EQ(current.address, c.address);
        EXPECT_EQ(current.obfuscatedCredentials.empty(), !c.hasCredentials);
        if (c.hasCredentials)
        {
            const auto credentials = deobfuscateProxyCreds(current.obfuscatedCredentials);
            // The user name comes from whichever of the proxy or relay record the method holds.
            const auto& expectedUser = c.method.proxy ? c.method.proxy->username : c.method.messageRelay->username;
            EXPECT_EQ(credentials.username, expectedUser);
        }
    }
}

TEST(CurrentProxyFile, MissingOrCorruptFilesNeverGiveAMethodWithoutItsRecord)
{
    TestSupport::TempDir dir;
    // A missing file gives an empty address from getCurrentProxy, but an error from
    // getCurrentProductConnectionMethod.
    EXPECT_EQ(getCurrentProxy(dir / "absent").address, "");
    EXPECT_TRUE(getCurrentProductConnectionMethod(dir / "absent").isErr());

    const std::vector<std::string> corrupt{
        "",
        "not json",
        "[]",
        R"({"type": "proxy"})",
        R"({"type": "messageRelay", "address": ""})",
        R"({"type": "tunnel", "address": "x"})",
        R"({"type": 1, "address": "x"})",
        R"({"type": "messageRelay", "address": "x", "priority": "high"})",
        R"({"type": "proxy", "address": "x", "credentials": "QOB1:AAAA"})",
    };
    for (const auto& content : corrupt)
    {
        const auto path = dir.writeFile("current_proxy", content);
        auto method = getCurrentProductConnectionMethod(path);
        EXPECT_TRUE(method.isErr()) << content;
        if (method.isErr())
        {
            // Every error carries a non-empty message.
            EXPECT_FALSE(method.error().empty());
        }
    }
    // getCurrentProxy passes obfuscated credentials on unread; only the format is its concern.
    EXPECT_THROW(getCurrentProxy(dir.writeFile("current_proxy", R"({"type": "proxy"})")), ProxyFileException);
    EXPECT_THROW(getCurrentProxy(dir.writeFile("current_proxy", "not json")), ProxyFileException);

    // A PROXY type with no proxy record cannot be written.
    ConnectionMethod broken;
    broken.type = ConnectionMethod::PROXY;
    EXPECT_THROW(writeCurrentProxyFile(broken, dir / "current_proxy"), ProxyFileException);
}

TEST(InstallerProxy, FirstLineOfTheSavedProxyFile)
{
    TestSupport::TempDir dir;
    EXPECT_FALSE(readInstallerProxy(dir / "absent").has_value());
    // An empty file and a line that holds no proxy both give no proxy.
    EXPECT_FALSE(readInstallerProxy(dir.writeFile("saved", "")).has_value());
    EXPECT_FALSE(readInstallerProxy(dir.writeFile("saved", "no proxy here!\n")).has_value());
    // Only the first line counts. Whitespace is removed throughout it, even inside the user name,
    // and user:password@ is split off into separate fields.
    EXPECT_EQ(readInstallerProxy(dir.writeFile("saved", " http://al ice:pw@proxy.example:3128 \nhttp://other:1\n")),
              (Proxy{"http://proxy.example", "3128", "alice", "pw"}));
}

TEST(CurrentProxyFile, DefaultPathsComeFromTheInstallationRoot)
{
    // Points the default paths at a fresh temporary root.
    TestSupport::TempDir root;
    ::setenv("TARVEX_INSTALL", root.str().c_str(), 1);
    // A fresh installation root: neither base/etc nor the temporary folder exists yet.
    const auto relay = ConnectionMethod::viaMessageRelay(MessageRelay{"relay.example", "8190", "", "", 0, "r1"});
    writeCurrentProxyFile(relay);
    EXPECT_EQ(getCurrentProductConnectionMethod().value(), relay);
    EXPECT_EQ(getCurrentProxy().address, "relay.example:8190");
    // The fresh root holds no saved installer proxy file.
    EXPECT_FALSE(readInstallerProxy().has_value());
    ::unsetenv("TARVEX_INSTALL");
}
