#pragma once

#include "tarvlib/http/CurlCallbacks.h"
#include "tarvlib/http/HttpConnection.h"
#include "tarvlib/http/IHttpRequest.h"
#include "tarvlib/http/ResponseData.h"

#include <curl/curl.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tarvlib::http
{
    struct RequestState;

    // One transfer of one file below a connection's base URL over a libcurl easy handle. It
    // follows no redirect, does not retry and does not judge the status: Perform returns it.
    // Neither copyable nor movable: libcurl holds its address for the debug callback.
    class HttpRequest : public IHttpRequest
    {
    public:
        // method "PUT" (exactly) makes a PUT; anything else a GET. path is relative to the
        // connection's base URL. Throws std::runtime_error "Failed to initialize curl" and
        // HttpConnectionException for a refused option.
        HttpRequest(const HttpConnection& connection, const std::string& method, const std::string& path);
        ~HttpRequest() override;
        HttpRequest(const HttpRequest&) = delete;
        HttpRequest& operator=(const HttpRequest&) = delete;

        void SetDownloadFile(const std::filesystem::path& path) override;
        // Stops a download into the file once its body would pass maxBytes, or before the body
        // when Content-Length announces more. Perform then returns the status as usual and
        // BodyLimitExceeded() is true; the file holds at most maxBytes.
        void SetMaxBodySize(std::uint64_t maxBytes);
        bool BodyLimitExceeded() const { return bodyLimitExceeded_; }
        // Shows every body byte stored into the download file to the observer, in order, as it
        // arrives, so that a download can be measured without reading it back. What the
        // observer throws stops the transfer and leaves Perform.
        void SetBodyObserver(BodyObserver observer);
        // One complete header line: name, colon, blank, value.
        void AppendHeader(const std::string& line) override;
        void SetVerificationAuthority(const std::string& value) override;
        // Adds "If-Modified-Since: <HTTP date>". Throws std::out_of_range "tm_year out of
        // range" for a year outside 0..9999.
        void SetIfModifiedSince(TimePoint time) override;

        // Runs the transfer once. Throws std::system_error "Error opening download file <path>"
        // before any transfer, and HttpConnectionException "Error performing http request: ..."
        // when the transfer fails. Returns 400 when libcurl has no response code.
        int Perform() override;

        // Value of the first response header of that name (letter case ignored, as HTTP/2
        // sends names in lower case), without its line ending.
        std::optional<std::string> GetResponseHeader(const std::string& name) const override;
        // The header read as an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"); none when absent.
        // Throws std::runtime_error "Invalid timestamp: <value>" for another form.
        std::optional<TimePoint> GetResponseHeaderAsTime(const std::string& name) const override;
        std::optional<TimePoint> GetLastModified() const override;
        // Length of the body held in memory; 0 after a download into a file. Throws
        // gsl::narrowing_error past 4294967295 bytes.
        std::uint32_t ResponseBodySize() const override;

        const std::string& Url() const { return url_; }
        const ResponseData& Response() const;
        std::uint64_t SentBytes() const { return sentBytes_; }
        std::uint64_t ReceivedBytes() const { return receivedBytes_; }
        std::uint64_t BodyBytes() const { return bodyBytes_; }

        // Called by the debug callback for every piece of traffic.
        void CountTraffic(curl_infotype type, std::size_t size);

    private:
        void ChooseOptions(const std::string& method);
        void ChooseCaBundles();
        void ChooseProxy();
        void AddPending(CURLoption option, std::string value, const std::string& description);
        void AddPending(CURLoption option, long value, const std::string& description);
        void ApplyPendingOptions();

        const HttpConnection* connection_;
        std::string url_;
        std::uint64_t sentBytes_ = 0;
        std::uint64_t receivedBytes_ = 0;
        std::uint64_t bodyBytes_ = 0;
        bool bodyLimitExceeded_ = false;
        std::unique_ptr<RequestState> state_;
    };
} // namespace tarvlib::http
