#include "ContainerBuilder.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TestPki.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace TarvtainerTest
{
    namespace
    {
        const std::string builderScript = std::string(TARVEX_SOURCE_DIR) + "/tests/tarvlib/tarvtainer/tarvtainer_builder.py";

        std::string ReadAll(const std::string& path)
        {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            return content.str();
        }

        const TestSupport::Credential& Leaf()
        {
            static const TestSupport::Credential leaf = TestSupport::TestPki::shared().credential("leaf-rsa");
            return leaf;
        }
    } // namespace

    std::string TestKeys::keyHex() { return "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"; }
    std::string TestKeys::ivHex() { return "f0e0d0c0b0a090807060504030201000"; }
    std::string TestKeys::certPath() { return Leaf().certPath; }
    std::string TestKeys::keyPath() { return Leaf().keyPath; }
    std::string TestKeys::certSectionPem() { return Leaf().certPem() + Leaf().keyPem(); }

    BuiltContainer BuildContainer(nlohmann::json spec, const std::string& workDir)
    {
        if (!spec.contains("pem"))
        {
            spec["pem"] = {{"cert", TestKeys::certPath()}, {"key", TestKeys::keyPath()}};
        }
        const std::string specPath = workDir + "/container-spec.json";
        const std::string outPath = workDir + "/container.tarv";
        std::ofstream(specPath) << spec.dump();

        const auto outcome = TestSupport::runProgram("/usr/bin/python3", {builderScript, specPath, outPath});
        if (!outcome.exited || outcome.exitCode != 0)
        {
            throw std::runtime_error("tarvtainer_builder.py failed: " + outcome.err);
        }
        BuiltContainer built;
        const std::size_t count = spec.contains("variants") ? spec["variants"].size() : 1;
        for (std::size_t i = 0; i < count; ++i)
        {
            built.variants.push_back(ReadAll(outPath + "." + std::to_string(i)));
        }
        built.bytes = built.variants.at(0);
        built.encodedSizes = nlohmann::json::parse(outcome.out).get<std::vector<std::uint32_t>>();
        return built;
    }
} // namespace TarvtainerTest
