#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tarvlib::http
{
    // One transfer of one file, as the sync library drives it; HttpRequest is the libcurl one.
    class IHttpRequest
    {
    public:
        using TimePoint = std::chrono::system_clock::time_point;

        virtual ~IHttpRequest() = default;

        virtual void SetDownloadFile(const std::filesystem::path& path) = 0;
        virtual void AppendHeader(const std::string& line) = 0;
        virtual void SetVerificationAuthority(const std::string& value) = 0;
        virtual void SetIfModifiedSince(TimePoint time) = 0;
        // Runs the transfer once and returns the HTTP status.
        virtual int Perform() = 0;

        virtual std::optional<std::string> GetResponseHeader(const std::string& name) const = 0;
        virtual std::optional<TimePoint> GetResponseHeaderAsTime(const std::string& name) const = 0;
        virtual std::optional<TimePoint> GetLastModified() const = 0;
        virtual std::uint32_t ResponseBodySize() const = 0;
    };
} // namespace tarvlib::http
