#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <limits>
#include <string>
#include <string_view>

namespace tarvlib::http
{
    // CURLOPT_DEBUGFUNCTION: counts the request's traffic (user data: the HttpRequest) and logs
    // it at debug level (data as sizes only, authorisation values cut). Always returns 0.
    int CurlDebugCallback(CURL* handle, curl_infotype type, char* data, std::size_t size, void* request);

    // CURLOPT_WRITEFUNCTION into an open C stream; a short write makes libcurl fail the transfer.
    std::size_t WriteToFile(char* data, std::size_t size, std::size_t count, void* file);

    // Receives the body bytes of a download as they reach the file, in order.
    using BodyObserver = std::function<void(std::string_view)>;

    // A download file that takes at most `limit` body bytes and shows each piece it stores to an
    // observer, when there is one.
    struct DownloadTarget
    {
        std::FILE* file = nullptr;
        std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
        std::uint64_t written = 0;
        bool exceeded = false;
        const BodyObserver* observer = nullptr;
        // What the observer threw; the transfer is stopped and the caller rethrows it.
        std::exception_ptr observerFailure;
    };

    // CURLOPT_WRITEFUNCTION into a DownloadTarget: a piece that would pass the limit is not
    // written, `exceeded` is set and libcurl fails the transfer (CURLE_WRITE_ERROR); so does an
    // observer that throws.
    std::size_t WriteToDownloadTarget(char* data, std::size_t size, std::size_t count, void* target);

    // CURLOPT_WRITEFUNCTION and CURLOPT_HEADERFUNCTION into a std::string.
    std::size_t AppendToString(char* data, std::size_t size, std::size_t count, void* target);
} // namespace tarvlib::http
