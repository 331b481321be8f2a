#pragma once

#include <curl/curl.h>

#include <stdexcept>
#include <string>

namespace tarvlib::http
{
    // A libcurl option or transfer failure: "<text>: <libcurl's error text>". The sync library
    // stops trying a URL on it, where other exceptions are retried.
    class HttpConnectionException : public std::runtime_error
    {
    public:
        HttpConnectionException(const std::string& text, CURLcode code)
            : std::runtime_error(text + ": " + curl_easy_strerror(code))
        {
        }
    };
} // namespace tarvlib::http
