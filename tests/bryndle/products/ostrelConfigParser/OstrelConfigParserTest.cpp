// Runs the ostrelConfigParser program on configuration files made here with protoc and on
// certificates made with openssl and python3-cryptography, and checks exactly what it writes
// and how it exits.
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <memory>
#include <string>
#include <vector>

namespace
{
    // Turns a child outcome into its standard output, and throws with the tool's standard error
    // when the child did not exit or exited non-zero, so building the fixtures stops at the first
    // tool that fails instead of passing partial output on.
    std::string checkedOutput(const TestSupport::ChildOutcome& outcome, const std::string& what)
    {
        if (!outcome.exited || outcome.exitCode != 0)
        {
            throw std::runtime_error(what + " failed: " + outcome.err);
        }
        return outcome.out;
    }

    // Runs a tool (arguments after argv[0]) and returns its standard output; throws when it fails.
    std::string runTool(const std::string& program, const std::vector<std::string>& args)
    {
        return checkedOutput(TestSupport::runProgram(program, args), program);
    }

    // The same with standard input read from a file.
    std::string runToolWithInput(const std::string& program, const std::vector<std::string>& args, const std::string& input)
    {
        // The child opens the input file and puts it on descriptor 0 before exec; 126 marks a
        // failed open or dup2 and 127 a failed execv, and because both are non-zero checkedOutput
        // turns them into an exception.
        const auto outcome = TestSupport::runInChild([&] {
            const int fd = ::open(input.c_str(), O_RDONLY);
            if (fd < 0 || ::dup2(fd, 0) < 0)
            {
                return 126;
            }
            // The argv entries point into program and args, which the lambda captures by reference
            // and which outlive the exec; the trailing null ends the list as execv requires.
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const auto& arg : args)
            {
                argv.push_back(const_cast<char*>(arg.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            return 127;
        });
        return checkedOutput(outcome, program);
    }

    // The -I root handed to protoc, so wire.proto and config.proto resolve from the source tree.
    const std::string schemaDir = std::string(TARVEX_SOURCE_DIR) + "/bryndle/products/ostrelConfigParser";
    // Prefix of the expected error line in each case that exits with 1; the argument-count cases
    // exit with 2 and expect their message without it.
    const std::string failed = "Ostrel Config Parser failed: ";

    // Text-format string literal holding any bytes.
    std::string quoted(const std::string& bytes)
    {
        // Every byte becomes a three-digit octal escape, so quotes, backslashes, newlines and
        // bytes above 127 all pass protoc's text parser unchanged: "A" (65) becomes \101 and 0xff
        // becomes \377.
        std::string out = "\"";
        for (const unsigned char byte : bytes)
        {
            // Five chars hold the backslash, three digits and the terminator; reading through
            // unsigned char keeps 0xff at 255, so it never prints as a negative value with more
            // digits.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
            out += escaped;
        }
        return out + "\"";
    }

    // One entry of the config's update list; message holds raw bytes, in the cases usually an
    // encoded AgentConfigNet.
    struct Update
    {
        std::string path;
        std::string message; // bytes of value.message
    };

    class Fixtures
    {
    public:
        // The certificates are made once, in the constructor, so every case built from one
        // Fixtures shares the same keys and files.
        Fixtures() { makeCertificates(); }

        const TestSupport::TempDir& dir() const { return dir_; }

        std::string certificate(const std::string& name) const { return dir_.readFile("certs/" + name + ".pem"); }

        // AgentConfigNet bytes from its text form, encoded by protoc.
        std::string agentConfigNet(const std::string& text) const
        {
            return encode("wire.proto", "ostrel.wire.AgentConfigNet", text);
        }

        std::string agentConfigWithCertificate(const std::string& pem) const
        {
            // Besides the PEM text as client_certificate, the message carries a user agent, a
            // timeout and a proxy, so the parser has to pick the certificate out from among other
            // fields.
            return agentConfigNet("user_agent: \"agent/1.0\"\nclient_certificate: " + quoted(pem) +
                                  "\nconnect_timeout: 5\nproxy { hostname: \"proxy.test\" port: 3128 type: HTTP_CONNECT }\n");
        }

        // Writes a ConfigUpdatePredicate file with the given updates, encoded by protoc.
        std::string configFile(const std::string& name, const std::vector<Update>& updates) const
        {
            // Each file written here starts with an unrelated log-level update, so the network
            // path is never the first entry.
            std::string text = "update { path: \"ostrel.agent.log_level\" value { legacy_int32: 3 } }\n";
            for (const auto& update : updates)
            {
                text += "update { path: " + quoted(update.path) + " value { message: " + quoted(update.message) + " } }\n";
            }
            // The returned path is passed directly as the program's argument.
            return dir_.writeFile("configs/" + name, encode("config.proto", "ostrel.config.ConfigUpdatePredicate", text));
        }

    private:
        std::string encode(const std::string& schema, const std::string& type, const std::string& text) const
        {
            // Each encode overwrites the same input file; the calls run one after another, so each
            // protoc reads only its own text.
            const std::string input = dir_.writeFile("encode-input.txt", text);
            // protoc --encode reads text format on standard input and writes binary on standard
            // output, which is why the text goes through a file placed on descriptor 0.
            return runToolWithInput(PROTOC_PROGRAM, {"-I", schemaDir, "--encode=" + type, schema}, input);
        }

        void makeCertificates() const
        {
            // openssl makes the two certificates whose subject matters here, one with a CN and one
            // with only O and OU; the script is given the same directory for the other
            // certificates the cases read.
            const std::string certs = dir_ / "certs";
            std::filesystem::create_directories(certs);
            opensslReqCertificate(certs + "/cn.pem", "/O=Ostrel Test/CN=agent-7f3a.ostrel.test");
            opensslReqCertificate(certs + "/no-cn.pem", "/O=Ostrel Test/OU=Agents");
            runTool("/usr/bin/python3", {schemaDirOfTests() + "/make_certificates.py", certs});
        }

        void opensslReqCertificate(const std::string& out, const std::string& subject) const
        {
            // -nodes leaves the key unencrypted so that no passphrase prompt blocks the run, and
            // -x509 writes a self-signed certificate directly, valid for one day.
            runTool(OPENSSL_PROGRAM,
                    {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                     "-keyout", out + ".key", "-out", out, "-days", "1", "-subj", subject});
        }

        static std::string schemaDirOfTests()
        {
            return std::string(TARVEX_SOURCE_DIR) + "/tests/bryndle/products/ostrelConfigParser";
        }

        TestSupport::TempDir dir_{"ostrel-config-parser"};
    };

    // expectedError is the exact text on standard error, newlines included; standard output is
    // always expected to be empty.
    struct Case
    {
        std::string name;
        std::vector<std::string> args; // after the program name
        std::string expectedError;
        int expectedExitCode;
    };

    // Every input file is written here, before any case runs, so an encoding or certificate
    // failure throws before the program is first started.
    std::vector<Case> cases(const Fixtures& f)
    {
        const std::string net = "qnrpc.agent.net";
        const auto withCertificate = [&f](const std::string& name) { return f.agentConfigWithCertificate(f.certificate(name)); };
        const auto config = [&f](const std::string& name, const std::vector<Update>& updates) {
            return std::vector<std::string>{f.configFile(name, updates)};
        };
        // Shared by the two-argument case and the common-name case.
        const std::string valid = f.configFile("valid", {{net, withCertificate("cn")}});
        const std::string emptyFile = f.dir().writeFile("configs/empty", "");
        // The explicit length 13 covers the four 0xff bytes, the 0x0f, the space and the seven
        // letters.
        const std::string garbage = f.dir().writeFile("configs/garbage", std::string("\xff\xff\xff\xff\x0f garbage", 13));

        // The empty file parses as a message with no updates, so it reports a missing path rather
        // than a parse failure. With two network entries the first one is used even when it is
        // empty, and a near miss such as qnrpc.agent.netx is skipped. The long name expects 100 A
        // plus 154 B, 254 bytes. The BMP name expects "a" plus 126 two-byte é, 253 bytes, because
        // one more é would reach 255. The no-CN case still exits 0, with its message and a blank
        // line.
        return {
            {"no argument", {}, "Expected Ostrel config as an argument\n", 2},
            {"two arguments", {valid, valid}, "Expected Ostrel config as an argument\n", 2},
            {"missing file", {f.dir() / "configs/missing"}, failed + "Config File does not exist\n", 1},
            {"empty file", {emptyFile}, failed + "No qnrpc.agent.net path found in config\n", 1},
            {"garbage bytes", {garbage}, failed + "Failed to parse config file\n", 1},
            {"path differing in case",
             config("case", {{"qnrpc.Agent.net", withCertificate("cn")}}),
             failed + "No qnrpc.agent.net path found in config\n",
             1},
            {"path with trailing characters",
             config("trailing", {{net + ".old", withCertificate("cn")}}),
             failed + "No qnrpc.agent.net path found in config\n",
             1},
            {"first of two network entries empty",
             config("first-empty", {{net, ""}, {net, withCertificate("cn")}}),
             failed + "Empty/missing client certificate\n",
             1},
            {"network entry that is not an AgentConfigNet",
             config("bad-net", {{net, std::string("\xff\xff\xff", 3)}}),
             failed + "Failed to parse Agent Config Net\n",
             1},
            {"certificate that is not PEM",
             config("not-pem", {{net, f.agentConfigWithCertificate("MIIB not a certificate\n")}}),
             failed + "Error decoding X509 certificate: error:0480006C:PEM routines::no start line\n",
             1},
            {"common name", {valid}, "agent-7f3a.ostrel.test\n", 0},
            {"network entry after other settings",
             config("later", {{"qnrpc.agent.netx", ""}, {net, withCertificate("cn")}}),
             "agent-7f3a.ostrel.test\n",
             0},
            {"no common name", config("no-cn", {{net, withCertificate("no-cn")}}), "Subject has no CN\n\n", 0},
            {"common name over 254 bytes is cut",
             config("long-cn", {{net, withCertificate("long-cn")}}),
             std::string(100, 'A') + std::string(154, 'B') + "\n",
             0},
            {"BMPString common name printed as UTF-8",
             config("bmp-cn", {{net, withCertificate("bmp-cn")}}),
             "Agent \u00e9t\u00e9 \u540d\u524d\n",
             0},
            {"long BMPString common name cut on a character boundary",
             config("bmp-long-cn", {{net, withCertificate("bmp-long-cn")}}),
             "a" + [] { std::string s; for (int i = 0; i < 126; ++i) s += "\u00e9"; return s; }() + "\n",
             0},
            {"UniversalString common name printed as UTF-8",
             config("universal-cn", {{net, withCertificate("universal-cn")}}),
             "Agent \U0001d518niversal\n",
             0},
        };
    }
} // namespace

TEST(OstrelConfigParser, WritesTheCommonNameOrTheFailureToStandardErrorOnly)
{
    // One Fixtures serves every case, so the certificates and config files are built once.
    const Fixtures fixtures;
    for (const auto& testCase : cases(fixtures))
    {
        SCOPED_TRACE(testCase.name);
        const auto result = TestSupport::runProgram(OSTREL_CONFIG_PARSER_PROGRAM, testCase.args);

        // Even the common name on success goes to standard error; each field is checked on its
        // own, so one case reports every mismatch.
        EXPECT_EQ(result.err, testCase.expectedError);
        EXPECT_TRUE(result.exited);
        EXPECT_EQ(result.exitCode, testCase.expectedExitCode);
        EXPECT_EQ(result.out, "");
    }
}
