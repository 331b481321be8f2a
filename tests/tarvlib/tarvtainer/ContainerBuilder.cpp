/*
 * Builds test containers with a Python script that is independent of the code under test. A JSON
 * recipe is written into the work directory, the builder runs, and each variant file is read back
 * along with the JSON report the script prints. TestKeys supplies a fixed AES key and IV in hex,
 * plus the shared test PKI's RSA leaf, which becomes the recipe's default "pem" entry.
 */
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

        const TestSupport::Credential& Leaf()
        {
            // A function-local static, so the credential is looked up once, on first use.
            static const TestSupport::Credential leaf = TestSupport::TestPki::shared().credential("leaf-rsa");
            return leaf;
        }
    } // namespace

    std::string TestKeys::keyHex() { return "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"; }
    std::string TestKeys::ivHex() { return "f0e0d0c0b0a090807060504030201000"; }
    std::string TestKeys::certPath() { return Leaf().certPath; }
    std::string TestKeys::keyPath() { return Leaf().keyPath; }
    std::string TestKeys::certSectionPem() { return Leaf().certPem() + Leaf().keyPem(); }

    BuiltContainer BuildContainer(nlohmann::json recipe, const std::string& workDir)
    {
        // A "pem" entry given by the caller is left as it is.
        if (!recipe.contains("pem"))
        {
            recipe["pem"] = {{"cert", TestKeys::certPath()}, {"key", TestKeys::keyPath()}};
        }
        const std::string recipePath = workDir + "/container-recipe.json";
        const std::string outPath = workDir + "/container.tarv";
        // The temporary stream is flushed and closed at the end of this statement, before the
        // script reads the file.
        std::ofstream(recipePath) << recipe.dump();

        const auto outcome = TestSupport::runProgram("/usr/bin/python3", {builderScript, recipePath, outPath});
        // A crash or a nonzero exit throws with the script's stderr.
        if (!outcome.exited || outcome.exitCode != 0)
        {
            throw std::runtime_error("tarvtainer_builder.py failed: " + outcome.err);
        }
        BuiltContainer built;
        // Variant i is read from outPath plus ".i"; a recipe without "variants" still yields one
        // file, "container.tarv.0".
        const std::size_t count = recipe.contains("variants") ? recipe["variants"].size() : 1;
        for (std::size_t i = 0; i < count; ++i)
        {
            built.variants.push_back(ReadFileBytes(outPath + "." + std::to_string(i)));
        }
        // at(0) throws if no variant was read.
        built.bytes = built.variants.at(0);
        const auto report = nlohmann::json::parse(outcome.out);
        // Both report lists are in section order, which is how callers index them.
        built.encodedSizes = report["encoded_sizes"].get<std::vector<std::uint32_t>>();
        built.wrappedKeysHex = report["wrapped_keys"].get<std::vector<std::string>>();
        return built;
    }

    nlohmann::json ZlibRecipe(int level, int windowBits, int memLevel, int strategy)
    {
        return {{"tag", "COZL"}, {"level", level}, {"wbits", windowBits}, {"mlevel", memLevel}, {"strategy", strategy}};
    }

    nlohmann::json KeyedRecipe(const std::string& tag)
    {
        return {{"tag", tag}, {"key_hex", TestKeys::keyHex()}, {"iv_hex", TestKeys::ivHex()}};
    }

    std::string SampleText(std::size_t size, const std::string& flavour)
    {
        std::string text;
        for (std::size_t i = 0; text.size() < size; ++i)
        {
            // Record numbers are i*7919 mod 10007; for example i = 2 gives 15838 - 10007 = 5831.
            text += flavour + " record " + std::to_string(i * 7919 % 10007) + "\n";
        }
        // The last record is cut so the text is exactly size bytes.
        text.resize(size);
        return text;
    }

    std::string ReadFileBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }
} // namespace TarvtainerTest
