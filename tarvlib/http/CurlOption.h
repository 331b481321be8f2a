#pragma once

#include "tarvlib/http/HttpConnectionException.h"
#include "tarvlib/logging/LogPrintf.h"

#include <curl/curl.h>

#include <string>
#include <variant>

namespace tarvlib::http
{
    // Sets one libcurl option, logging "curl_easy_setopt(<handle>, <option>, <value>) // <description>"
    // at debug level. A refused option throws HttpConnectionException
    // "Error setting option <description>: <libcurl error text>". Credentials never reach the
    // log: the value of CURLOPT_PROXYUSERPWD is left out and a proxy address loses its user part.
    void SetOption(const std::string& description, CURL* handle, CURLoption option, const std::string& value);
    void SetOption(const std::string& description, CURL* handle, CURLoption option, long value);
    void SetOption(const std::string& description, CURL* handle, CURLoption option, void* value);

    void ThrowIfOptionRefused(const std::string& description, CURLcode result);

    template <typename Result, typename... Arguments>
    void SetOption(const std::string& description, CURL* handle, CURLoption option, Result (*function)(Arguments...))
    {
        TARVLIB_LOG_BLOCK(line, tarvlib::logging::LogLevel::Debug)
        {
            tarvlib::logging::LogPrintf(line, "curl_easy_setopt(%p, %d, <function pointer>) // %s",
                static_cast<void*>(handle), static_cast<int>(option), description.c_str());
        }
        ThrowIfOptionRefused(description, curl_easy_setopt(handle, option, function));
    }

    // An option chosen when a request is built and applied when it is performed.
    struct PendingOption
    {
        std::variant<std::string, long> value;
        CURLoption option;
        std::string description;
    };
} // namespace tarvlib::http
