#include "InstallerEndToEndFixture.h"

#include <fstream>
#include <iterator>

namespace
{
    using namespace InstallerEndToEnd;

    // Every regular file below the tree that holds the text.
    std::vector<std::string> filesHolding(const fs::path& tree, const std::string& text)
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(tree))
        {
            if (!entry.is_regular_file())
            {
                continue;
            }
            std::ifstream file(entry.path(), std::ios::binary);
            const std::string content{ std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
            if (content.find(text) != std::string::npos)
            {
                found.push_back(entry.path().string());
            }
        }
        return found;
    }

    // A console reply that does not parse (text after the document, a byte that is no UTF-8
    // inside the secret, a body cut inside the secret) is never shown, not even at DEBUG: the
    // secrets it holds reach neither the output nor a file, whichever reply it is.
    TEST_F(InstallerEndToEndTest, RepliesThatDoNotParseShowNoSecret)
    {
        struct Reply
        {
            std::string name;
            std::string path;
            std::string body;   // a whole reply, whose secrets all hold "s3cret"
            std::string secret; // where a flaw is put inside a secret
        };
        auto policy = consolePolicy();
        policy["proxy"]["url"] = "http://policyuser:it's a s3cret@127.0.0.2:3128";
        policy["updating_fixedVersion"] = { { "name", "LTS" }, { "token", "pvx-s3cret" } };
        const std::vector<Reply> replies{
            { "pre-registration", "/tarvex/management/ep/install/deployment-info/2",
              R"({"registrationToken":"deploy-s3cret-0123456789","products":[]})", "deploy-s3cret" },
            { "JWT", JwtPath, R"({"access_token":"jwt-s3cret-0123456789","device_id":"dev-1","tenant_id":"ten-1"})",
              "jwt-s3cret" },
            { "chunk ids", "/pxr/v3/devices/dev-1/policy",
              R"({"chunks":[{"chunkId":"chunk-1"}],"accessToken":"ids-s3cret-0123456789","next":"https://u:ids-s3cret@h/"})",
              "ids-s3cret" },
            { "chunks", ChunksPath,
              nlohmann::json{ { "chunks", { { { "id", "chunk-1" }, { "settings", policy } } } } }.dump(), "pvx-s3cret" },
        };
        struct Flaw
        {
            std::string name;
            std::function<std::string(const std::string& body, const std::string& secret)> apply;
        };
        const std::vector<Flaw> flaws{
            { "stray text after the document", [](const std::string& body, const std::string&) { return body + " trailing"; } },
            { "a byte that is no UTF-8 inside a string",
              [](const std::string& body, const std::string& secret) {
                  std::string flawed = body;
                  return flawed.insert(body.find(secret) + secret.size(), "\xff");
              } },
            { "a cut body",
              [](const std::string& body, const std::string& secret) { return body.substr(0, body.find(secret) + secret.size()); } },
        };
        for (const auto& reply : replies)
        {
            ASSERT_NE(reply.body.find(reply.secret), std::string::npos) << reply.name;
            for (const auto& flaw : flaws)
            {
                SCOPED_TRACE(reply.name + ", " + flaw.name);
                console_.clearRules();
                answerTheWholeRoad();
                console_.on("POST", reply.path, HttpReply::ok(flaw.apply(reply.body, reply.secret)));
                clearWrittenFiles();
                const auto outcome = run(
                    { credentials_, "t", consoleUrl(), "--customer-token", "c" },
                    { { "DEBUG_BRYNDLE", "1" }, { "TARVEX_TEST_CHUNK_DEADLINE_MS", "300" } });
                ASSERT_TRUE(outcome.exited) << outcome.out << outcome.err;
                // Reached the reply: the DEBUG lines of the exchange were written.
                EXPECT_NE(outcome.out.find("RESPONSE: 200"), std::string::npos) << outcome.out;
                EXPECT_EQ(outcome.out.find("s3cret"), std::string::npos) << outcome.out;
                EXPECT_EQ(outcome.err.find("s3cret"), std::string::npos) << outcome.err;
                EXPECT_EQ(filesHolding(tree_.path(), "s3cret"), std::vector<std::string>{});
            }
        }
    }
} // namespace
