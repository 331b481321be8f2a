/*
 * Provides the libcurl callbacks for a request. The debug callback counts every piece of traffic
 * on the HttpRequest passed as user data, then logs it at debug level: URLs and authorisation
 * headers are redacted, and body data is logged as sizes only. The write callbacks store body data
 * in a C stream, a size-limited DownloadTarget with an optional observer, or a string. Each
 * returns the number it accepted, so any shortfall makes libcurl end the transfer.
 */
#include "tarvlib/http/CurlCallbacks.h"

#include "tarvlib/base/UrlRedaction.h"
#include "tarvlib/http/HttpRequest.h"
#include "tarvlib/http/Redaction.h"
#include "tarvlib/logging/LogStream.h"

namespace tarvlib::http
{
    using tarvlib::logging::LogLevel;

    namespace
    {
        // The line of every piece of body data, thousands per download: built without a string
        // stream, and not at all when debug lines are off.
        void LogDataSize(const char* label, std::size_t size)
        {
            tarvlib::logging::Logger& logger = tarvlib::logging::GetLogger();
            // Debug lines are off when the logger's level is above Debug; in that case no string
            // is built.
            if (LogLevel::Debug < logger.GetLevel())
            {
                return;
            }
            std::string text(label);
            text += std::to_string(size);
            logger.Log(LogLevel::Debug, text);
        }
    } // namespace

    int CurlDebugCallback(CURL* /*handle*/, curl_infotype type, char* data, std::size_t size, void* userData)
    {
        auto* request = static_cast<HttpRequest*>(userData);
        // Counting happens for every info type, before any filtering by log level.
        request->CountTraffic(type, size);
        switch (type)
        {
        case CURLINFO_TEXT:
            TARVLIB_LOG(LogLevel::Debug) << "Curl: " << tarvlib::string::RedactUrlsInText(std::string(data, size));
            break;
        case CURLINFO_HEADER_IN:
            TARVLIB_LOG(LogLevel::Debug) << "Response header: " << std::string_view(data, size);
            break;
        case CURLINFO_HEADER_OUT:
            TARVLIB_LOG(LogLevel::Debug) << "Request header: " << RedactAuthorizationHeaders(std::string(data, size));
            break;
        case CURLINFO_DATA_IN:
            LogDataSize("Response data: ", size);
            break;
        case CURLINFO_DATA_OUT:
            LogDataSize("Request data: ", size);
            break;
        default:
            break;
        }
        // libcurl requires 0 from a debug callback.
        return 0;
    }

    std::size_t WriteToFile(char* data, std::size_t size, std::size_t count, void* file)
    {
        // fwrite returns the number of items written. A short write returns less than libcurl
        // gave, and libcurl then fails the transfer.
        return std::fwrite(data, size, count, static_cast<std::FILE*>(file));
    }

    std::size_t WriteToDownloadTarget(char* data, std::size_t size, std::size_t count, void* target)
    {
        auto& download = *static_cast<DownloadTarget*>(target);
        const std::uint64_t bytes = static_cast<std::uint64_t>(size) * count;
        // Comparing against the remaining room cannot wrap, because written only grows by bytes
        // that passed this check. For example, with limit 100 and written 90, a 20-byte piece
        // gives 20 > 10, so it is refused whole and nothing is written.
        if (bytes > download.limit - download.written)
        {
            download.exceeded = true;
            return 0;
        }
        const std::size_t stored = std::fwrite(data, size, count, download.file);
        // Only bytes that actually reached the file are counted and shown to the observer.
        const std::uint64_t storedBytes = static_cast<std::uint64_t>(stored) * size;
        download.written += storedBytes;
        if (download.observer != nullptr && storedBytes > 0)
        {
            try
            {
                (*download.observer)(std::string_view(data, static_cast<std::size_t>(storedBytes)));
            }
            catch (...)
            {
                // No exception may cross libcurl; the transfer stops and Perform rethrows it.
                download.observerFailure = std::current_exception();
                return 0;
            }
        }
        // A short fwrite passes through as a smaller count, which also stops the transfer.
        return stored;
    }

    std::size_t AppendToString(char* data, std::size_t size, std::size_t count, void* target)
    {
        static_cast<std::string*>(target)->append(data, size * count);
        // Always claims the whole piece, so string targets never stop a transfer.
        return size * count;
    }
} // namespace tarvlib::http
