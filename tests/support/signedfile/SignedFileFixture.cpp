/*
 * Produces signed-file and encrypted-body fixtures by handing tasks to a python script. Every
 * binary field of a recipe is base64-encoded into a JSON task. All tasks go to one script run
 * through a request file in a fresh temporary folder, and the results come back in task order and
 * are decoded to raw bytes. MakeSignedFile and MakeEncryptedBody are single-task forms of the same
 * path.
 */
#include "tests/support/signedfile/SignedFileFixture.h"

#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "tests/support/tools/ToolRunner.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <stdexcept>

namespace TestSupport
{
    namespace
    {
        const std::string script = TARVEX_SIGNED_FILE_FIXTURE_SCRIPT;

        std::string Base64(const std::string& bytes)
        {
            // Base64 makes 4 characters for each started group of 3 bytes, plus 1 for the
            // terminating NUL that EVP_EncodeBlock writes; for 5 bytes that is 4*2+1 = 9. The
            // buffer is then cut to the returned length.
            std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
            const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                               reinterpret_cast<const unsigned char*>(bytes.data()),
                                               static_cast<int>(bytes.size()));
            text.resize(static_cast<std::size_t>(length));
            return text;
        }

        std::string Unbase64(const std::string& text)
        {
            // Room for 3 bytes per 4 characters, plus 3 spare.
            std::string bytes(3 * (text.size() / 4) + 3, '\0');
            const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                               reinterpret_cast<const unsigned char*>(text.data()),
                                               static_cast<int>(text.size()));
            if (length < 0)
            {
                throw std::runtime_error("bad base64 from " + script);
            }
            // EVP_DecodeBlock keeps the bytes that padding stands for: drop them.
            std::size_t padding = 0;
            // Trailing '=' characters are counted: a text of 8 characters ending in "==" decodes
            // to 6 bytes, minus 2, which leaves 4.
            for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it)
            {
                ++padding;
            }
            bytes.resize(static_cast<std::size_t>(length) - padding);
            return bytes;
        }

        nlohmann::json Run(const nlohmann::json& tasks)
        {
            // Each call uses its own temporary folder, so concurrent or repeated runs do not share
            // request or answer files.
            const nlohmann::json request{ { "tasks", tasks } };
            TempDir dir("signed-file-fixture");
            const std::string requestPath = dir / "request.json";
            const std::string answerPath = dir / "answer.json";
            WriteBinaryFile(requestPath, request.dump());
            RunToolOrThrow("/usr/bin/python3 " + ShellQuote(script) + " " + ShellQuote(requestPath) + " " +
                           ShellQuote(answerPath));
            // Results are returned in the order of the tasks; at() throws when the answer has no
            // "results".
            return nlohmann::json::parse(ReadBinaryFile(answerPath)).at("results");
        }

        nlohmann::json SignedFileTask(const SignedFileRecipe& recipe, const std::string& pkiDir)
        {
            nlohmann::json records = nlohmann::json::array();
            for (const auto& record : recipe.records)
            {
                // An empty signature is sent as JSON null; any other signature is sent as its
                // base64 bytes.
                const nlohmann::json signature =
                    record.signature.empty() ? nlohmann::json() : nlohmann::json(Base64(record.signature));
                records.push_back({ { "algorithm", record.algorithm },
                                    { "digest", record.digest },
                                    { "signer", record.signer },
                                    { "chain", record.chain },
                                    { "signature", signature } });
            }
            return { { "op", "signed-file" },
                     { "pki", pkiDir.empty() ? TestPki::shared().dir() : pkiDir },
                     { "magic", Base64(recipe.magic) },
                     { "encoding", recipe.encoding },
                     { "body", Base64(recipe.body) },
                     { "records", records },
                     { "trailer", Base64(recipe.trailer) } };
        }
    } // namespace

    std::vector<std::string> MakeSignedFiles(const std::vector<SignedFileRecipe>& recipes, const std::string& pkiDir)
    {
        nlohmann::json tasks = nlohmann::json::array();
        for (const auto& recipe : recipes)
        {
            tasks.push_back(SignedFileTask(recipe, pkiDir));
        }
        std::vector<std::string> files;
        // All recipes are handled in one script run, and result i belongs to recipe i.
        for (const auto& result : Run(tasks))
        {
            files.push_back(Unbase64(result.at("file").get<std::string>()));
        }
        return files;
    }

    std::string MakeSignedFile(const SignedFileRecipe& recipe, const std::string& pkiDir)
    {
        return MakeSignedFiles({ recipe }, pkiDir).at(0);
    }

    std::string MakeEncryptedBody(const std::string& plain, const std::string& password, const std::string& workDir)
    {
        const nlohmann::json task{
            { "op", "encrypted-body" }, { "plain", Base64(plain) }, { "password", password }, { "work", workDir }
        };
        return Unbase64(Run(nlohmann::json::array({ task })).at(0).at("body").get<std::string>());
    }
} // namespace TestSupport
