#include "tarvlib/http/CurlCallbacks.h"

#include "Common/Redaction/UrlRedaction.h"
#include "tarvlib/http/HttpRequest.h"
#include "tarvlib/http/Redaction.h"
#include "tarvlib/logging/LogStream.h"

namespace tarvlib::http
{
    using tarvlib::logging::LogLevel;

    int CurlDebugCallback(CURL* /*handle*/, curl_infotype type, char* data, std::size_t size, void* userData)
    {
        auto* request = static_cast<HttpRequest*>(userData);
        request->CountTraffic(type, size);
        switch (type)
        {
        case CURLINFO_TEXT:
            TARVLIB_LOG(LogLevel::Debug) << "Curl: " << Common::Redaction::redactUrlsInText(std::string(data, size));
            break;
        case CURLINFO_HEADER_IN:
            TARVLIB_LOG(LogLevel::Debug) << "Response header: " << std::string_view(data, size);
            break;
        case CURLINFO_HEADER_OUT:
            TARVLIB_LOG(LogLevel::Debug) << "Request header: " << RedactAuthorizationHeaders(std::string(data, size));
            break;
        case CURLINFO_DATA_IN:
            TARVLIB_LOG(LogLevel::Debug) << "Response data: " << size;
            break;
        case CURLINFO_DATA_OUT:
            TARVLIB_LOG(LogLevel::Debug) << "Request data: " << size;
            break;
        default:
            break;
        }
        return 0;
    }

    std::size_t WriteToFile(char* data, std::size_t size, std::size_t count, void* file)
    {
        return std::fwrite(data, size, count, static_cast<std::FILE*>(file));
    }

    std::size_t WriteToLimitedFile(char* data, std::size_t size, std::size_t count, void* limitedFile)
    {
        auto& target = *static_cast<LimitedFile*>(limitedFile);
        const std::uint64_t bytes = static_cast<std::uint64_t>(size) * count;
        if (bytes > target.limit - target.written)
        {
            target.exceeded = true;
            return 0;
        }
        const std::size_t stored = std::fwrite(data, size, count, target.file);
        target.written += static_cast<std::uint64_t>(stored) * size;
        return stored;
    }

    std::size_t AppendToString(char* data, std::size_t size, std::size_t count, void* target)
    {
        static_cast<std::string*>(target)->append(data, size * count);
        return size * count;
    }
} // namespace tarvlib::http
