/*
 * Tests how PXR::AgentAdapter builds the computer-status XML document from host facts and options.
 * A Fixture supplies a NiceMock platform that answers from a HostFacts set, a requester that
 * returns an empty response for every request, and a scoped install root. Each test calls
 * getStatusXml or getMigrationStatusXml and checks the whole document, its optional part or chosen
 * substrings. Documents are also passed through xmllint to prove they stay well-formed, even when
 * facts and options hold markup, quotes or invalid bytes. Building any document without a
 * requester throws logic_error.
 */
#include "cpxrrouter/AgentAdapter.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MockPlatformUtils.h"
#include "tests/support/ScopedInstallRoot.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cctype>

using namespace TestSupport;
using ::testing::HasSubstr;
using ::testing::NiceMock;
using ::testing::Not;
using ::testing::Return;
using Options = std::map<std::string, std::string>;

namespace
{
    // Every method returns a default Response, so the adapter gets a requester that never reaches
    // a server.
    class NoRequests : public Common::HttpRequests::IHttpRequester
    {
    public:
        Common::HttpRequests::Response get(Common::HttpRequests::RequestConfig) override { return {}; }
        Common::HttpRequests::Response post(Common::HttpRequests::RequestConfig) override { return {}; }
        Common::HttpRequests::Response put(Common::HttpRequests::RequestConfig) override { return {}; }
        Common::HttpRequests::Response del(Common::HttpRequests::RequestConfig) override { return {}; }
    };

    // Reports one interface, eth0, with one IPv4 address, so the adapter's local-address lookup is
    // fixed.
    class FixedLocalIp : public Common::OSUtilities::ILocalIP
    {
    public:
        std::vector<Common::OSUtilities::Interface> getLocalIPs() const override
        {
            return { { { { "10.0.0.5", 0 } }, {}, "eth0" } };
        }
    };

    // The defaults describe a Linux server with one IPv4, one IPv6 and one MAC address, and tests
    // change single fields to reach other branches. An empty cloud string adds no cloud element.
    struct HostFacts
    {
        std::string hostname = "web01.example.com";
        std::string fqdn = "web01.example.com";
        std::string osName = "Debian GNU/Linux 12 (bookworm)";
        std::string vendor = "debian gnu/linux";
        std::string kernel = "6.1.0-18-amd64";
        std::vector<std::string> ipv4{ "10.0.0.5" };
        std::vector<std::string> ipv6{ "fe80::1" };
        std::vector<std::string> macs{ "00:1a:2b:3c:4d:5e" };
        std::string cloud;
    };

    struct Fixture
    {
        ScopedInstallRoot root;
        // NiceMock stops calls without a set expectation from producing warnings, and the ON_CALLs
        // below only set default answers.
        std::shared_ptr<NiceMock<MockPlatformUtils>> platform = std::make_shared<NiceMock<MockPlatformUtils>>();
        std::shared_ptr<Common::HttpRequests::IHttpRequester> requester = std::make_shared<NoRequests>();

        explicit Fixture(const HostFacts& facts = {})
        {
            ON_CALL(*platform, getSharedLocalIP()).WillByDefault(Return(std::make_shared<FixedLocalIp>()));
            ON_CALL(*platform, getHostname()).WillByDefault(Return(facts.hostname));
            ON_CALL(*platform, getDomainname()).WillByDefault(Return("UNKNOWN"));
            ON_CALL(*platform, getPlatform()).WillByDefault(Return("linux"));
            // The first IPv4 and IPv6 entries also serve as the status addresses, and empty lists
            // give empty strings.
            ON_CALL(*platform, getStatusIPv4Address).WillByDefault(Return(facts.ipv4.empty() ? "" : facts.ipv4[0]));
            ON_CALL(*platform, getStatusIPv6Address).WillByDefault(Return(facts.ipv6.empty() ? "" : facts.ipv6[0]));
            ON_CALL(*platform, getFQDN()).WillByDefault(Return(facts.fqdn));
            ON_CALL(*platform, getArchitecture()).WillByDefault(Return("x86_64"));
            ON_CALL(*platform, getIPv4Addresses).WillByDefault(Return(facts.ipv4));
            ON_CALL(*platform, getIPv6Addresses).WillByDefault(Return(facts.ipv6));
            ON_CALL(*platform, getMacAddresses()).WillByDefault(Return(facts.macs));
            ON_CALL(*platform, getCloudPlatformMetadata).WillByDefault(Return(facts.cloud));
            ON_CALL(*platform, getOsName()).WillByDefault(Return(facts.osName));
            // Only getVendor called with true gets the vendor answer, and any other argument falls
            // back to the mock's default.
            ON_CALL(*platform, getVendor(true)).WillByDefault(Return(facts.vendor));
            ON_CALL(*platform, getKernelVersion()).WillByDefault(Return(facts.kernel));
            ON_CALL(*platform, getOsMajorVersion()).WillByDefault(Return("12"));
            ON_CALL(*platform, getOsMinorVersion()).WillByDefault(Return(""));
        }

        // A new adapter on each call, sharing this fixture's platform and requester, so ON_CALL
        // answers apply to each.
        PXR::AgentAdapter adapter() const { return PXR::AgentAdapter(platform, requester); }

        // The stream cannot create directories, so base/etc under the install root is created
        // first. The content is written as given, with no newline added.
        void writeInstallOptions(const std::string& content) const
        {
            std::filesystem::create_directories(root.str() + "/base/etc");
            std::ofstream(root.str() + "/base/etc/install_options") << content;
        }
    };

    // The document with its time stamp replaced, for whole-document comparisons.
    std::string timestampOf(const std::string& xml)
    {
        const std::string attribute = "timestamp=\"";
        // Returns the text between timestamp=" and the next quote. The attribute must be present,
        // which is true of every document built here.
        const auto from = xml.find(attribute) + attribute.size();
        return xml.substr(from, xml.find('"', from) - from);
    }

    std::string withoutTimestamp(std::string xml)
    {
        const std::string stamp = timestampOf(xml);
        // Replaces the first occurrence of the stamp with "T", so a document can be compared with
        // a fixed string whenever it was built.
        return xml.replace(xml.find(stamp), stamp.size(), "T");
    }

    // "2026-12-14T12:47:22.123Z"
    bool looksLikeMessageTimeStamp(const std::string& stamp)
    {
        const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ";
        // Checking the size first rules out stamps with more or fewer characters before any
        // position is read.
        if (stamp.size() != shape.size())
        {
            return false;
        }
        for (std::size_t i = 0; i < shape.size(); ++i)
        {
            // Each 'd' position must be a digit and every other character must match exactly. The
            // cast to unsigned char is needed because isdigit is undefined for negative char
            // values.
            const bool ok = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(stamp[i])) != 0 : stamp[i] == shape[i];
            if (!ok)
            {
                return false;
            }
        }
        return true;
    }

    // The part between </macAddresses> (or </processorArchitecture>) and </commonComputerStatus>.
    std::string optionalPart(const std::string& xml)
    {
        // The MAC block is left out when there are no MACs, so the start falls back to the
        // architecture element that precedes it.
        const std::string start = xml.find("</macAddresses>") != std::string::npos ? "</macAddresses>" : "</processorArchitecture>";
        const auto from = xml.find(start) + start.size();
        return xml.substr(from, xml.find("</commonComputerStatus>") - from);
    }

    void expectWellFormed(const std::string& xml)
    {
        TempDir dir;
        const std::string path = dir.str() + "/status.xml";
        std::ofstream(path) << xml;
        // xmllint with --noout prints nothing on success and exits non-zero on any well-formedness
        // error. Its error text and the document are shown on failure.
        const auto outcome = runProgram("/usr/bin/xmllint", { "--noout", path });
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err << "\n" << xml;
    }
} // namespace

TEST(AgentAdapter, BuildsTheWholeDocumentInOrder)
{
    Fixture f;
    // versionNumber fills the softwareVersion attribute, and products fills productsToInstall.
    const auto xml = f.adapter().getStatusXml(Options{ { "versionNumber", "1.5.0" }, { "products", "all" } });
    // Pins the full element order. computerName and lastLoggedOnUser use only the hostname before
    // its first dot, and isServer is "true" in the common part but 1 in the posix part.
    EXPECT_EQ(
        withoutTimestamp(xml),
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<ns:computerStatus xmlns:ns="http://www.tarvex.com/xml/pxr/computerStatus">)"
        R"(<meta protocolVersion="1.0" timestamp="T" softwareVersion="1.5.0" />)"
        "<commonComputerStatus><domainName>UNKNOWN</domainName><computerName>web01</computerName>"
        "<computerDescription></computerDescription><isServer>true</isServer><operatingSystem>linux</operatingSystem>"
        "<lastLoggedOnUser>root@web01</lastLoggedOnUser><ipv4>10.0.0.5</ipv4><ipv6>fe80::1</ipv6>"
        "<fqdn>web01.example.com</fqdn><processorArchitecture>x86_64</processorArchitecture>"
        "<ipAddresses><ipv4>10.0.0.5</ipv4><ipv6>fe80::1</ipv6></ipAddresses>"
        "<macAddresses><macAddress>00:1a:2b:3c:4d:5e</macAddress></macAddresses>"
        "<productsToInstall><product>all</product></productsToInstall></commonComputerStatus>"
        "<posixPlatformDetails><productType>wdrx</productType><platform>linux</platform>"
        "<vendor>debian gnu/linux</vendor><isServer>1</isServer><osName>Debian GNU/Linux 12 (bookworm)</osName>"
        "<kernelVersion>6.1.0-18-amd64</kernelVersion><osMajorVersion>12</osMajorVersion>"
        "<osMinorVersion></osMinorVersion></posixPlatformDetails></ns:computerStatus>");
    // The stamp is replaced before the comparison, so its shape is checked here on its own.
    EXPECT_TRUE(looksLikeMessageTimeStamp(timestampOf(xml))) << xml;
    expectWellFormed(xml);
}

TEST(AgentAdapter, OptionValuesBecomeTheirElements)
{
    struct Case
    {
        Options options;
        std::string expected;
        int warnings = 0;
    };
    // Products are split at commas with spaces trimmed, and a trimmed "none" gives an empty list,
    // while "None" is kept as a product. Each row that drops an empty or unsafe item logs one
    // warning. An empty device_id still yields an element. The third-party ids come out in a fixed
    // order whatever order the options have. An unsafe group is dropped without a warning.
    const std::vector<Case> cases{
        { {}, "" },
        { { { "products", " none " } }, "<productsToInstall></productsToInstall>" },
        { { { "products", "None" } }, "<productsToInstall><product>None</product></productsToInstall>" },
        { { { "products", "a, b,,c" } },
          "<productsToInstall><product>a</product><product>b</product><product>c</product></productsToInstall>", 1 },
        { { { "products", "" } }, "<productsToInstall></productsToInstall>", 1 },
        { { { "products", "a,<b>" } }, "<productsToInstall><product>a</product></productsToInstall>", 1 },
        { { { "device_id", "" }, { "tenant_id", "t" } }, "<deviceId></deviceId><tenantId>t</tenantId>" },
        { { { "lumor_host_id", "h" } }, "<thirdParty><lumorHostId>h</lumorHostId></thirdParty>" },
        { { { "ostrel_agent_id", "4" }, { "lumor_tenant_id", "1" }, { "ostrel_domain_id", "3" }, { "lumor_host_id", "2" } },
          "<thirdParty><lumorTenantId>1</lumorTenantId><lumorHostId>2</lumorHostId><ostrelDomainId>3</ostrelDomainId>"
          "<ostrelAgentId>4</ostrelAgentId></thirdParty>" },
        { { { "ondraGroup", "Servers/Web" } }, "<deviceGroup>Servers/Web</deviceGroup>" },
        { { { "ondraGroup", "a<b" } }, "" },
    };
    for (const auto& c : cases)
    {
        Fixture f;
        LogCapture logs;
        // This row set goes through the overload that also takes the requester.
        const auto xml = f.adapter().getStatusXml(c.options, f.requester);
        EXPECT_EQ(optionalPart(xml), c.expected) << xml;
        // Counts WARN records on the pxr logger that contain the text logged for a rejected
        // product value.
        EXPECT_EQ(logs.find("pxr", log4cplus::WARN_LOG_LEVEL, "is not safe to use as part xml request body").size(),
                  static_cast<std::size_t>(c.warnings))
            << xml;
        // Without a versionNumber option, softwareVersion is still written, but empty.
        EXPECT_THAT(xml, HasSubstr(R"(softwareVersion="")")) << "no versionNumber option";
    }
}

// Without an ondraGroup option, each line of install_options starting with --group= gives a
// deviceGroup. The indented line, other options and a value failing the XML check are skipped.
// With the option, the file is ignored, and an unsafe option value gives no group at all instead
// of falling back to the file.
TEST(AgentAdapter, DeviceGroupsComeFromTheInstallOptionsFileOnlyWithoutTheOption)
{
    Fixture f;
    f.writeInstallOptions("--group=First\n --group=Indented\n--other=x\n--group=Bad&Group\n--group=Second");
    EXPECT_EQ(optionalPart(f.adapter().getStatusXml(Options{})),
              "<deviceGroup>First</deviceGroup><deviceGroup>Second</deviceGroup>");
    EXPECT_EQ(optionalPart(f.adapter().getStatusXml(Options{ { "ondraGroup", "bad>" } })), "");
    EXPECT_EQ(optionalPart(f.adapter().getStatusXml(Options{ { "ondraGroup", "G" } })), "<deviceGroup>G</deviceGroup>");
}

TEST(AgentAdapter, HostFactsShapeTheOptionalRowsAndNamesAreCut)
{
    HostFacts facts;
    facts.hostname = "";
    facts.ipv4 = {};
    facts.ipv6 = {};
    facts.macs = {};
    facts.osName = std::string(300, 'x');
    // An empty hostname leaves computerName empty and lastLoggedOnUser as "root@". Empty address
    // lists drop ipAddresses and macAddresses but keep empty ipv4 and ipv6 rows. osName is cut to
    // 255 bytes.
    Fixture f(facts);
    const auto xml = f.adapter().getStatusXml(Options{});
    EXPECT_THAT(xml, HasSubstr("<computerName></computerName>"));
    EXPECT_THAT(xml, HasSubstr("<lastLoggedOnUser>root@</lastLoggedOnUser><ipv4></ipv4><ipv6></ipv6>"));
    EXPECT_THAT(xml, Not(HasSubstr("<ipAddresses>")));
    EXPECT_THAT(xml, Not(HasSubstr("<macAddresses>")));
    EXPECT_THAT(xml, HasSubstr("</commonComputerStatus><posixPlatformDetails>"));
    EXPECT_THAT(xml, HasSubstr("<osName>" + std::string(255, 'x') + "</osName>"));

    // A multi-byte character across byte 255 is left out whole rather than split.
    HostFacts utf8;
    // 254 ASCII bytes are followed by a two-byte character that byte 255 would split, so the cut
    // keeps only the 254 bytes.
    utf8.osName = std::string(254, 'y') + "\xC3\xA9" + "tail";
    // Cloud metadata is inserted as given, unescaped, between commonComputerStatus and
    // posixPlatformDetails.
    utf8.cloud = "<awsInfo><region>eu</region></awsInfo>";
    Fixture g(utf8);
    const auto cut = g.adapter().getStatusXml(Options{});
    EXPECT_THAT(cut, HasSubstr("<osName>" + std::string(254, 'y') + "</osName>"));
    EXPECT_THAT(cut, HasSubstr("</commonComputerStatus><awsInfo><region>eu</region></awsInfo><posixPlatformDetails>"));
    expectWellFormed(cut);
}

TEST(AgentAdapter, HostileValuesStillGiveAWellFormedDocument)
{
    HostFacts facts;
    facts.hostname = "<evil>&host";
    facts.fqdn = "a]]>b</fqdn><x>";
    facts.osName = std::string(250, 'o') + "\"quoted\" & <b>\x01\xff";
    facts.vendor = "ven'dor\"";
    facts.kernel = "\xC3";
    facts.ipv4 = { "1.2.3.4<" };
    facts.macs = { "&&" };
    Fixture f(facts);
    const Options hostile{ { "versionNumber", "1\"/><x a=\"" }, { "device_id", "</deviceId>" }, { "tenant_id", "&amp;" },
                           { "lumor_tenant_id", "\x02" }, { "ondraGroup", "g\"'" } };
    // Text content escapes <, > and &, and attribute values also escape the double quote. An
    // existing entity is escaped again, so "&amp;" becomes "&amp;amp;".
    const auto xml = f.adapter().getStatusXml(hostile);
    expectWellFormed(xml);
    EXPECT_THAT(xml, HasSubstr("<computerName>&lt;evil&gt;&amp;host</computerName>"));
    EXPECT_THAT(xml, HasSubstr("<tenantId>&amp;amp;</tenantId>"));
    EXPECT_THAT(xml, HasSubstr(R"(softwareVersion="1&quot;/&gt;&lt;x a=&quot;")"));
    // The explicit overload with hostile version, products, device id and tenant id must also
    // yield a well-formed document.
    expectWellFormed(f.adapter().getStatusXml("v<", { "p&", "<q>" }, "d\"", "t'"));
}

TEST(AgentAdapter, ExplicitAndMigrationForms)
{
    Fixture f;
    // In the explicit form, an empty device id adds no deviceId element, and the list goes into a
    // products element rather than productsToInstall.
    const auto explicitXml = f.adapter().getStatusXml("2.0", { "a", "b" }, "", "t");
    EXPECT_THAT(explicitXml, HasSubstr(R"(softwareVersion="2.0")"));
    EXPECT_EQ(optionalPart(explicitXml), "<tenantId>t</tenantId><products><product>a</product><product>b</product></products>");
    // The migration form writes softwareVersion 1.5.0 on its own. The empty second argument adds
    // no element, and the empty list still gives an empty products element.
    const auto migration = f.adapter().getMigrationStatusXml("d", "", {});
    EXPECT_THAT(migration, HasSubstr(R"(softwareVersion="1.5.0")"));
    EXPECT_EQ(optionalPart(migration), "<deviceId>d</deviceId><products></products>");

    // The constructor accepts a null requester, and the error comes only when a document is
    // requested.
    PXR::AgentAdapter withoutRequester(f.platform, nullptr);
    // Checks both the exception type and its exact message, and records a failure if nothing is
    // thrown.
    const auto expectLogicError = [](const std::function<void()>& call, const std::string& text) {
        try
        {
            call();
            ADD_FAILURE() << "no exception";
        }
        catch (const std::logic_error& e)
        {
            EXPECT_EQ(std::string(e.what()), text);
        }
    };
    expectLogicError([&] { withoutRequester.getStatusXml(Options{}); }, "No HttpRequester provided!");
    expectLogicError([&] { withoutRequester.getStatusXml("1", {}, "", ""); }, "No HttpRequester provided!");
    // The migration form throws with its own message, which names the method.
    expectLogicError(
        [&] { withoutRequester.getMigrationStatusXml("", "", {}); }, "No HttpRequester provided for getMigrationStatusXml!");
}
