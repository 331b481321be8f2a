/*
 * Test doubles for the HTTP requester interface, each forwarding all four verbs to one private
 * helper. TestCaRequester sends every request over the network through a real curl-backed
 * requester, after pointing it at the shared test PKI's CA file. RecordingRequester never touches
 * the network: it appends each request to a public list and returns one shared response. That
 * response is public, so a test can replace it before the code under test makes its calls.
 */
#pragma once

#include "Common/CurlWrapper/CurlWrapper.h"
#include "Common/HttpRequestsImpl/HttpRequesterImpl.h"
#include "tests/support/TestPki.h"

#include <memory>
#include <vector>

namespace KovTests
{
    // The real HTTP requester, trusting the test CA for TLS (the production request names no
    // CA file and so trusts the system's).
    class TestCaRequester : public Common::HttpRequests::IHttpRequester
    {
    public:
        Common::HttpRequests::Response get(Common::HttpRequests::RequestConfig request) override { return real_.get(withCa(request)); }
        Common::HttpRequests::Response post(Common::HttpRequests::RequestConfig request) override
        {
            return real_.post(withCa(request));
        }
        Common::HttpRequests::Response put(Common::HttpRequests::RequestConfig request) override { return real_.put(withCa(request)); }
        Common::HttpRequests::Response del(Common::HttpRequests::RequestConfig request) override { return real_.del(withCa(request)); }

    private:
        // The request is taken by value, so the caller's config stays as it was and only the
        // forwarded copy gets the test CA path.
        static Common::HttpRequests::RequestConfig withCa(Common::HttpRequests::RequestConfig request)
        {
            request.certPath = TestSupport::TestPki::shared().caPath();
            return request;
        }
        Common::HttpRequestsImpl::HttpRequesterImpl real_{ std::make_shared<Common::CurlWrapper::CurlWrapper>() };
    };

    // Records each request and answers it with a fixed response (no network).
    class RecordingRequester : public Common::HttpRequests::IHttpRequester
    {
    public:
        Common::HttpRequests::Response get(Common::HttpRequests::RequestConfig request) override { return record(std::move(request)); }
        Common::HttpRequests::Response post(Common::HttpRequests::RequestConfig request) override { return record(std::move(request)); }
        Common::HttpRequests::Response put(Common::HttpRequests::RequestConfig request) override { return record(std::move(request)); }
        Common::HttpRequests::Response del(Common::HttpRequests::RequestConfig request) override { return record(std::move(request)); }

        // All four verbs append to this one list in call order, so tests can check both the
        // requests and their sequence.
        std::vector<Common::HttpRequests::RequestConfig> requests;
        // Defaults to a failure with no HTTP status, so code under test sees a connection error
        // unless a test assigns another response first.
        Common::HttpRequests::Response response = connectionRefused();

        static Common::HttpRequests::Response connectionRefused()
        {
            Common::HttpRequests::Response response;
            response.errorCode = 7;
            response.error = "Couldn't connect to server";
            return response;
        }

    private:
        Common::HttpRequests::Response record(Common::HttpRequests::RequestConfig request)
        {
            requests.push_back(std::move(request));
            return response;
        }
    };
} // namespace KovTests
