/*
 * Stands in for an HTTP requester in tests. get, post, put and del all go through record, which
 * appends the method name and the request configuration to the public calls list and then hands
 * out the oldest queued answer. Answers are queued beforehand with answer, usually built with
 * reply, and are used first in, first out, one per request whatever its method.
 */
#pragma once

#include "Common/HttpRequests/IHttpRequester.h"

#include <deque>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Requester that records each request and answers from a script (a fresh, failed Response
// once the script is used up).
class RecordingRequester : public Common::HttpRequests::IHttpRequester
{
public:
    struct Call
    {
        std::string method;
        Common::HttpRequests::RequestConfig config;
    };

    void answer(Common::HttpRequests::Response response) { answers_.push_back(std::move(response)); }

    static Common::HttpRequests::Response reply(
        std::int64_t status,
        std::map<std::string, std::string> cookies = {},
        std::string body = {},
        int errorCode = 0)
    {
        Common::HttpRequests::Response response;
        response.errorCode = errorCode;
        response.status = status;
        response.cookies = std::move(cookies);
        response.body = std::move(body);
        return response;
    }

    Common::HttpRequests::Response get(Common::HttpRequests::RequestConfig config) override
    {
        return record("GET", std::move(config));
    }
    Common::HttpRequests::Response post(Common::HttpRequests::RequestConfig config) override
    {
        return record("POST", std::move(config));
    }
    Common::HttpRequests::Response put(Common::HttpRequests::RequestConfig config) override
    {
        return record("PUT", std::move(config));
    }
    Common::HttpRequests::Response del(Common::HttpRequests::RequestConfig config) override
    {
        return record("DELETE", std::move(config));
    }

    // Filled in call order, including calls made after the queue ran out, so a test can check both
    // which requests were sent and with what configuration.
    std::vector<Call> calls;

private:
    Common::HttpRequests::Response record(const std::string& method, Common::HttpRequests::RequestConfig config)
    {
        calls.push_back({ method, std::move(config) });
        if (answers_.empty())
        {
            // An empty queue gives a default-constructed Response, and the call has still been
            // recorded above.
            return {};
        }
        // Moving the front out before pop_front hands the queued response over without copying its
        // body.
        auto response = std::move(answers_.front());
        answers_.pop_front();
        return response;
    }

    std::deque<Common::HttpRequests::Response> answers_;
};
