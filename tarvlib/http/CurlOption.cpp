/*
 * Wraps curl_easy_setopt, with one overload per argument type: string, long or object pointer.
 * Each wrapper logs the call at debug level and turns any refusal into an HttpConnectionException
 * that carries the caller's description and the CURLcode. String values pass through LoggedValue
 * before logging, so proxy credentials are left out and proxy URLs are redacted.
 */
#include "tarvlib/http/CurlOption.h"

#include "tarvlib/base/UrlRedaction.h"

namespace tarvlib::http
{
    using tarvlib::logging::LogLevel;
    using tarvlib::logging::LogPrintf;

    namespace
    {
        std::string LoggedValue(CURLoption option, const std::string& value)
        {
            // Proxy credentials are logged as an empty string.
            if (option == CURLOPT_PROXYUSERPWD)
            {
                return {};
            }
            // A proxy URL may embed credentials, so it is logged through RedactUrl.
            if (option == CURLOPT_PROXY)
            {
                return tarvlib::string::RedactUrl(value);
            }
            return value;
        }
    } // namespace

    void ThrowIfOptionRefused(const std::string& description, CURLcode result)
    {
        if (result != CURLE_OK)
        {
            // The message names the option by the caller's description, not by its number.
            throw HttpConnectionException("Error setting option " + description, result);
        }
    }

    void SetOption(const std::string& description, CURL* handle, CURLoption option, const std::string& value)
    {
        TARVLIB_LOG_BLOCK(line, LogLevel::Debug)
        {
            LogPrintf(line, "curl_easy_setopt(%p, %d, \"%s\") // %s", static_cast<void*>(handle),
                static_cast<int>(option), LoggedValue(option, value).c_str(), description.c_str());
        }
        // The value is passed as a C string because string options take char pointers.
        ThrowIfOptionRefused(description, curl_easy_setopt(handle, option, value.c_str()));
    }

    void SetOption(const std::string& description, CURL* handle, CURLoption option, long value)
    {
        TARVLIB_LOG_BLOCK(line, LogLevel::Debug)
        {
            LogPrintf(line, "curl_easy_setopt(%p, %d, %ld) // %s", static_cast<void*>(handle),
                static_cast<int>(option), value, description.c_str());
        }
        // curl_easy_setopt is variadic, so numeric options need exactly a long; this overload
        // guarantees it.
        ThrowIfOptionRefused(description, curl_easy_setopt(handle, option, value));
    }

    void SetOption(const std::string& description, CURL* handle, CURLoption option, void* value)
    {
        TARVLIB_LOG_BLOCK(line, LogLevel::Debug)
        {
            // Pointer values are never printed, only the placeholder text.
            LogPrintf(line, "curl_easy_setopt(%p, %d, <object pointer>) // %s", static_cast<void*>(handle),
                static_cast<int>(option), description.c_str());
        }
        ThrowIfOptionRefused(description, curl_easy_setopt(handle, option, value));
    }
} // namespace tarvlib::http
