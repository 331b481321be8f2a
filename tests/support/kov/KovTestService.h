#pragma once

#include "tests/support/HttpTestServer.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace TestSupport
{
    // A loopback update (Kov) service: the HTTPS test server answering POST
    // /v3/<tenant>/<device> with answers signed as the real service signs them (RS384 JWT in
    // X-Content-Signature with an x5c chain from the test PKI, the body's size and SHA-256,
    // iat/exp around the Date header). Clients trust TestPki::shared().caPath() for TLS and the
    // PKI's "trust-rsa" folder for the answers.
    //
    // Answers are described by the specs documented in kov_answer.py, for example
    //   {"body": R"({"suites":["vesk3.Wendra-Base"]})"}
    //   {"body": "{}", "mode": "none"}
    //   {"body": "{}", "claims": {"exp": 1}}
    class KovTestService
    {
    public:
        KovTestService();

        std::string baseUrl() const { return server_.baseUrl(); }
        HttpsTestServer& server() { return server_; }

        // Serves the answers (the last one repeats) to POSTs for that tenant and device.
        void respond(const std::string& tenantId, const std::string& deviceId, const std::vector<HttpReply>& replies);
        void respond(const std::string& tenantId, const std::string& deviceId, const nlohmann::json& spec)
        {
            respond(tenantId, deviceId, signedAnswers({ spec }));
        }

        // Signs answers in one run of the signer; `status` of a spec (default 200) becomes the
        // reply's status.
        static std::vector<HttpReply> signedAnswers(const std::vector<nlohmann::json>& specs);
        static HttpReply signedAnswer(const nlohmann::json& spec) { return signedAnswers({ spec }).at(0); }

        // The trust-store folder that holds the root of the answers' signers.
        static std::string trustStoreDirectory();

        // A request body sent to the service, as JSON.
        static nlohmann::json requestBody(const RecordedRequest& request) { return nlohmann::json::parse(request.body); }

    private:
        HttpsTestServer server_;
    };
} // namespace TestSupport
