#pragma once

#include "tarvlib/http/IHttpRequest.h"

#include <gmock/gmock.h>

namespace TestSupport
{
    // Test stand-in for tarvlib::http::HttpRequest, for code that drives requests through
    // IHttpRequest (statuses and faults that are awkward to cause with a real server).
    class MockHttpRequest : public tarvlib::http::IHttpRequest
    {
    public:
        MOCK_METHOD(void, SetDownloadFile, (const std::filesystem::path& path), (override));
        MOCK_METHOD(void, AppendHeader, (const std::string& line), (override));
        MOCK_METHOD(void, SetVerificationAuthority, (const std::string& value), (override));
        MOCK_METHOD(void, SetIfModifiedSince, (TimePoint time), (override));
        MOCK_METHOD(int, Perform, (), (override));
        MOCK_METHOD(std::optional<std::string>, GetResponseHeader, (const std::string& name), (const, override));
        MOCK_METHOD(std::optional<TimePoint>, GetResponseHeaderAsTime, (const std::string& name), (const, override));
        MOCK_METHOD(std::optional<TimePoint>, GetLastModified, (), (const, override));
        MOCK_METHOD(std::uint32_t, ResponseBodySize, (), (const, override));
    };
} // namespace TestSupport
