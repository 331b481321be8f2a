#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace tarvlib::http
{
    // CURLOPT_DEBUGFUNCTION: counts the request's traffic (user data: the HttpRequest) and logs
    // it at debug level (data as sizes only, authorisation values cut). Always returns 0.
    int CurlDebugCallback(CURL* handle, curl_infotype type, char* data, std::size_t size, void* request);

    // CURLOPT_WRITEFUNCTION into an open C stream; a short write makes libcurl fail the transfer.
    std::size_t WriteToFile(char* data, std::size_t size, std::size_t count, void* file);

    // A download file that takes at most `limit` body bytes.
    struct LimitedFile
    {
        std::FILE* file = nullptr;
        std::uint64_t limit = 0;
        std::uint64_t written = 0;
        bool exceeded = false;
    };

    // CURLOPT_WRITEFUNCTION into a LimitedFile: a piece that would pass the limit is not written,
    // `exceeded` is set and libcurl fails the transfer (CURLE_WRITE_ERROR).
    std::size_t WriteToLimitedFile(char* data, std::size_t size, std::size_t count, void* limitedFile);

    // CURLOPT_WRITEFUNCTION and CURLOPT_HEADERFUNCTION into a std::string.
    std::size_t AppendToString(char* data, std::size_t size, std::size_t count, void* target);
} // namespace tarvlib::http
