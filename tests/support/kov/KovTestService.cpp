/*
 * Serves scripted, signed answers from an HTTPS test server. respond() binds a list of replies to
 * the POST path of one tenant and device. signedAnswers() builds those replies: it writes all
 * specs and the shared PKI folder into one request file, runs the answer script once with python3,
 * and reads the answer file back. Signing keys and trustStoreDirectory() both come from
 * TestPki::shared(), so clients that trust that folder accept the answers.
 */
#include "tests/support/kov/KovTestService.h"

#include "tests/support/TestPki.h"
#include "tests/support/tools/ToolRunner.h"

namespace TestSupport
{
    using nlohmann::json;

    KovTestService::KovTestService() = default;

    void KovTestService::respond(const std::string& tenantId, const std::string& deviceId, const std::vector<HttpReply>& replies)
    {
        // The path is "/v3/" plus tenant and device, so tenant "t" and device "d" give "/v3/t/d";
        // only POSTs to that path get these replies.
        server_.on("POST", "/v3/" + tenantId + "/" + deviceId, replies);
    }

    std::vector<HttpReply> KovTestService::signedAnswers(const std::vector<json>& specs)
    {
        TempDir work("kov-answers");
        const std::string request =
            work.writeFile("request.json", json{ { "pki", TestPki::shared().dir() }, { "answers", specs } }.dump());
        const std::string answer = work / "answer.json";
        RunToolOrThrow("/usr/bin/python3 " + ShellQuote(TARVEX_KOV_ANSWER_SCRIPT) + " " + ShellQuote(request) + " " +
                       ShellQuote(answer));
        const json answers = json::parse(work.readFile("answer.json")).at("answers");

        std::vector<HttpReply> replies;
        // Answer i is paired with spec i by position, so the script's answers must keep the order
        // of the specs.
        for (std::size_t i = 0; i < specs.size(); ++i)
        {
            HttpReply reply;
            // value() falls back to 200 when a spec has no "status", so only error answers need to
            // name one.
            reply.status = specs[i].value("status", 200);
            reply.body = answers[i].at("body").get<std::string>();
            for (const auto& header : answers[i].at("headers"))
            {
                // Each header arrives as a two-element array [name, value] and is appended in the
                // script's order, so the order of repeated names is kept.
                reply.headers.emplace_back(header.at(0).get<std::string>(), header.at(1).get<std::string>());
            }
            replies.push_back(std::move(reply));
        }
        return replies;
    }

    std::string KovTestService::trustStoreDirectory()
    {
        return TestPki::shared().path("trust-rsa");
    }
} // namespace TestSupport
