/*
 * Builds signatures, digests, manifests and certificates for tests by handing JSON tasks to a
 * Python script, never to the code under test. Each public method turns its inputs into task
 * objects, with binary content sent as Base64. RunAll writes the tasks and the PKI folder into a
 * request file, runs the script once, and reads the results array back from an answer file. The
 * batch methods let many tasks share one script start, and the single forms wrap a one-element
 * batch. Results are read by position, so each one is taken to answer the task at the same index.
 */
#include "tests/support/signing/FixtureSigner.h"

#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "tests/support/tools/ToolRunner.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace TestSupport
{
    namespace
    {
        using nlohmann::json;

        // Base64 for the JSON request; the script decodes it with the standard library.
        std::string ToBase64(const std::string& bytes)
        {
            // Encodes each whole three-byte group as four characters, then pads one or two
            // leftover bytes with '='. For example, the single byte "M" (0x4D) gives n = 0x4D0000,
            // whose top two 6-bit groups are 19 and 16, so the output is "TQ==".
            static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
            std::string out;
            std::size_t i = 0;
            // Writing `i + 2 < size` rather than `i < size - 2` keeps the test correct for inputs
            // shorter than three bytes, where the unsigned subtraction would wrap.
            for (; i + 2 < bytes.size(); i += 3)
            {
                const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                                   (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
                out += { alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], alphabet[n & 63] };
            }
            // After the loop at most two bytes remain, and an empty input adds nothing, so the
            // result stays empty.
            if (i + 1 == bytes.size())
            {
                const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
                out += { alphabet[n >> 18], alphabet[(n >> 12) & 63], '=', '=' };
            }
            else if (i + 2 == bytes.size())
            {
                const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
                out += { alphabet[n >> 18], alphabet[(n >> 12) & 63], alphabet[(n >> 6) & 63], '=' };
            }
            return out;
        }

        // Decodes by shifting six bits per character into a buffer and emitting a byte whenever
        // eight or more bits are pending. '=' and every other character outside the alphabet are
        // skipped, so padding and line breaks need no special handling, and fewer than eight
        // trailing bits are dropped. For example, "TQ==" feeds 19 and then 16, giving buffer 1232
        // with 12 bits; one byte (1232 >> 4) & 0xFF = 77 ("M") comes out and 4 bits are left over.
        std::string FromBase64(const std::string& text)
        {
            std::string out;
            unsigned buffer = 0;
            int bits = 0;
            for (const char c : text)
            {
                int value = -1;
                if (c >= 'A' && c <= 'Z') value = c - 'A';
                else if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
                else if (c >= '0' && c <= '9') value = c - '0' + 52;
                else if (c == '+') value = 62;
                else if (c == '/') value = 63;
                if (value < 0)
                {
                    continue;
                }
                // On long inputs the unsigned buffer wraps, but at most 13 bits are pending at any
                // time and only those low bits are ever read, so the lost high bits do not matter.
                buffer = (buffer << 6) | static_cast<unsigned>(value);
                bits += 6;
                if (bits >= 8)
                {
                    bits -= 8;
                    out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
                }
            }
            return out;
        }

        json RunAll(const std::string& pkiDir, const json& tasks)
        {
            // The scratch folder holds both the request file and the answer file for this one run.
            TempDir work("fixture-signer");
            const std::string request = work.writeFile("request.json", json{ { "pki", pkiDir }, { "tasks", tasks } }.dump());
            const std::string answer = work / "answer.json";
            // RunToolOrThrow throws with the script's output when it exits non-zero, so one
            // failing task aborts the whole batch and no partial results are returned.
            RunToolOrThrow("/usr/bin/python3 " + ShellQuote(TARVEX_FIXTURE_SIGNER_SCRIPT) + " " + ShellQuote(request) +
                           " " + ShellQuote(answer));
            // If the answer cannot be parsed or has no "results" key, the JSON library throws.
            return json::parse(work.readFile("answer.json")).at("results");
        }

        // Wraps a single task in a one-element batch; at(0) throws if the script returned no
        // result.
        json Run(const std::string& pkiDir, const json& task) { return RunAll(pkiDir, json::array({ task })).at(0); }

        json ToJson(const std::vector<std::string>& names)
        {
            json list = json::array();
            for (const auto& name : names)
            {
                list.push_back(name);
            }
            return list;
        }

        // Raw lines and strongExtra travel as Base64 so that arbitrary bytes survive the JSON. A
        // recipe without a legacy block sends null rather than leaving the key out.
        json ManifestTask(const ManifestRecipe& recipe)
        {
            json body = json::array();
            for (const auto& line : recipe.body)
            {
                if (line.raw)
                {
                    body.push_back({ { "raw", ToBase64(*line.raw) } });
                }
                else
                {
                    body.push_back({ { "path", line.path }, { "file", line.file }, { "digests", ToJson(line.digests) } });
                }
            }
            json strong = json::array();
            for (const auto& record : recipe.strong)
            {
                strong.push_back({ { "digest", record.digest }, { "signer", record.signer }, { "chain", ToJson(record.chain) },
                                   { "corrupt", record.corrupt }, { "certName", record.certName } });
            }
            json legacy = nullptr;
            if (recipe.legacy)
            {
                legacy = { { "signer", recipe.legacy->signer }, { "chain", ToJson(recipe.legacy->chain) },
                           { "corrupt", recipe.legacy->corrupt } };
            }
            return { { "op", "manifest" }, { "body", body }, { "strong", strong },
                     { "strongExtra", ToBase64(recipe.strongExtra) }, { "legacy", legacy } };
        }
    } // namespace

    // Delegates to the folder constructor with the shared test PKI's directory.
    FixtureSigner::FixtureSigner() : FixtureSigner(TestPki::shared().dir()) {}

    FixtureSigner::FixtureSigner(std::string pkiDir) : pkiDir_(std::move(pkiDir)) {}

    std::string FixtureSigner::sign(const std::string& signer, const std::string& digest, const std::string& content) const
    {
        const json task{ { "op", "sign" }, { "signer", signer }, { "digest", digest }, { "content", ToBase64(content) } };
        // The signature string is returned exactly as the script produced it, which is already
        // Base64, and is not decoded here.
        return Run(pkiDir_, task).at("signature").get<std::string>();
    }

    std::string FixtureSigner::digest(const std::string& digest, const std::string& content) const
    {
        const json task{ { "op", "digest" }, { "digest", digest }, { "content", ToBase64(content) } };
        return Run(pkiDir_, task).at("hex").get<std::string>();
    }

    // Sends one digest task per name over the same content in a single script run. The hex results
    // are matched to `digests` by position.
    std::vector<std::string> FixtureSigner::digestAll(const std::vector<std::string>& digests,
                                                      const std::string& content) const
    {
        json tasks = json::array();
        for (const auto& name : digests)
        {
            tasks.push_back({ { "op", "digest" }, { "digest", name }, { "content", ToBase64(content) } });
        }
        std::vector<std::string> hex;
        for (const auto& result : RunAll(pkiDir_, tasks))
        {
            hex.push_back(result.at("hex").get<std::string>());
        }
        return hex;
    }

    std::vector<std::string> FixtureSigner::signAll(const std::vector<SignRequest>& requests) const
    {
        json tasks = json::array();
        for (const auto& request : requests)
        {
            tasks.push_back({ { "op", "sign" }, { "signer", request.signer }, { "digest", request.digest },
                              { "content", ToBase64(request.content) } });
        }
        std::vector<std::string> signatures;
        for (const auto& result : RunAll(pkiDir_, tasks))
        {
            signatures.push_back(result.at("signature").get<std::string>());
        }
        return signatures;
    }

    // Runs a one-recipe batch and returns its only text.
    std::string FixtureSigner::manifest(const ManifestRecipe& recipe) const { return manifests({ recipe }).at(0); }

    std::vector<std::string> FixtureSigner::manifests(const std::vector<ManifestRecipe>& recipes) const
    {
        json tasks = json::array();
        for (const auto& recipe : recipes)
        {
            tasks.push_back(ManifestTask(recipe));
        }
        std::vector<std::string> texts;
        for (const auto& result : RunAll(pkiDir_, tasks))
        {
            // Unlike signatures, manifests come back Base64-encoded and are decoded here to their
            // raw bytes.
            texts.push_back(FromBase64(result.at("manifest").get<std::string>()));
        }
        return texts;
    }


    std::string FixtureSigner::certificate(const CertRequest& request) const { return certificates({ request }).at(0); }

    std::vector<std::string> FixtureSigner::certificates(const std::vector<CertRequest>& requests) const
    {
        json tasks = json::array();
        for (const auto& request : requests)
        {
            json task{ { "op", "cert" }, { "name", request.name }, { "key", request.key }, { "ca", request.ca },
                       { "expired", request.expired } };
            // An empty issuer is sent as null, which asks for a self-signed certificate. Requests
            // are sent in order, so a later certificate can name an earlier one as its issuer.
            task["issuer"] = request.issuer.empty() ? json(nullptr) : json(request.issuer);
            tasks.push_back(task);
        }
        std::vector<std::string> paths;
        for (const auto& result : RunAll(pkiDir_, tasks))
        {
            // Each result is the path of the certificate file the script wrote into the PKI
            // folder.
            paths.push_back(result.at("cert").get<std::string>());
        }
        return paths;
    }

    // Reads NAME.crt straight from the folder without running the script; ReadBinaryFile throws
    // std::runtime_error if the file cannot be opened.
    std::string FixtureSigner::pem(const std::string& name) const
    {
        return ReadBinaryFile(pkiDir_ + "/" + name + ".crt");
    }
} // namespace TestSupport
