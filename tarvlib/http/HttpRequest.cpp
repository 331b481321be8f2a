/*
 * Builds and runs one libcurl transfer in two stages. The constructor and the setters either set
 * options on the easy handle at once or record queued options, headers, a download path, a body
 * limit and an observer in RequestState. Perform applies that queue in order, installs the
 * callbacks, runs curl_easy_perform and keeps the status, body and header block in
 * state_->response for the getters. The debug callback reaches CountTraffic through
 * CURLOPT_DEBUGDATA, and the counters are never reset.
 */
#include "tarvlib/http/HttpRequest.h"

#include "tarvlib/base/ErrorCategory.h"
#include "tarvlib/base/FileStream.h"
#include "tarvlib/base/UrlRedaction.h"
#include "tarvlib/http/CurlCallbacks.h"
#include "tarvlib/http/CurlOption.h"
#include "tarvlib/http/HeaderBlock.h"
#include "tarvlib/http/HttpDate.h"
#include "tarvlib/http/Redaction.h"
#include "tarvlib/http/RequestState.h"
#include "tarvlib/logging/LogStream.h"
#include "tarvlib/base/UrlUtils.h"

#include <gsl/narrow>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace tarvlib::http
{
    using tarvlib::logging::LogLevel;

    HttpRequest::HttpRequest(const HttpConnection& connection, const std::string& method, const std::string& path)
        : connection_(&connection),
          url_(tarvlib::vesk3::JoinUrl(connection.baseUrl, path)),
          state_(std::make_unique<RequestState>())
    {
        state_->handle.Reset(curl_easy_init());
        // A null handle from curl_easy_init ends construction with the runtime_error before any
        // option is chosen.
        if (!state_->handle)
        {
            throw std::runtime_error("Failed to initialize curl");
        }
        ChooseOptions(method);
    }

    HttpRequest::~HttpRequest() = default;

    // The user agent, debug callback and timeouts are set at once and can throw here; the rest is
    // queued and reaches the handle only in Perform. Only the exact string "PUT" changes the
    // method; any other value leaves libcurl's default GET.
    void HttpRequest::ChooseOptions(const std::string& method)
    {
        const ConnectionOptions& options = *connection_->settings->options;
        CURL* handle = state_->handle.Get();
        if (method == "PUT")
        {
            AddPending(CURLOPT_CUSTOMREQUEST, std::string("PUT"), "Specify a custom PUT request");
        }
        if (!options.userAgent.empty())
        {
            SetOption("UserAgent", handle, CURLOPT_USERAGENT, options.userAgent);
        }
        SetOption("Debug function", handle, CURLOPT_DEBUGFUNCTION, &CurlDebugCallback);
        // libcurl hands this pointer back to the debug callback, which is why the object must stay
        // at one address.
        SetOption("Debug data", handle, CURLOPT_DEBUGDATA, static_cast<void*>(this));
        AddPending(CURLOPT_URL, url_, "Specify network URL");
        // CURL_SSLVERSION_TLSv1_2 asks libcurl for TLS 1.2 or later.
        AddPending(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2), "Specify preferred TLS/SSL version");
        // libcurl calls the debug function only with verbose output on, so the traffic counters
        // rely on this option.
        AddPending(CURLOPT_VERBOSE, 1L, "Set logging options");
        ChooseCaBundles();
        ChooseProxy();
        SetOption("Connect timeout", handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeoutMs));
        SetOption("Overall timeout", handle, CURLOPT_TIMEOUT_MS, static_cast<long>(options.overallTimeoutMs));
    }

    // The first existing file in systemCaBundles is queued, then caPath if it exists, and libcurl
    // keeps the last CURLOPT_CAINFO applied. For example, candidates a (missing) and b (present)
    // plus an existing caPath c queue b then c, and c is used.
    void HttpRequest::ChooseCaBundles()
    {
        const ConnectionOptions& options = *connection_->settings->options;
        bool systemBundleFound = false;
        for (const auto& candidate : options.systemCaBundles)
        {
            if (std::filesystem::exists(candidate))
            {
                TARVLIB_LOG(LogLevel::Info) << "Using library specified CA path: " << candidate;
                AddPending(CURLOPT_CAINFO, candidate.native(), "Path for CA bundle");
                systemBundleFound = true;
                break;
            }
        }
        if (!options.caPath.empty() && std::filesystem::exists(options.caPath))
        {
            // Set after the system bundle, so libcurl uses the update cache's in its place.
            TARVLIB_LOG(LogLevel::Info) << "Using update cache specified CA path: " << options.caPath;
            AddPending(CURLOPT_CAINFO, options.caPath.native(), "Path for CA bundle");
        }
        else if (!systemBundleFound)
        {
            TARVLIB_LOG(LogLevel::Warning) << "CA path not found";
        }
    }

    // An empty address queues CURLOPT_NOPROXY "*", so no host uses a proxy, environment variables
    // included. "environment:" queues only the authentication choice and leaves CURLOPT_PROXY to
    // libcurl's environment. Any other address becomes the proxy, with credentials when a user is
    // set.
    void HttpRequest::ChooseProxy()
    {
        const ProxySettings& proxy = connection_->settings->proxy;
        if (proxy.address.empty())
        {
            AddPending(CURLOPT_NOPROXY, std::string("*"), "Set no proxy - CURLOPT_NOPROXY");
            return;
        }
        AddPending(CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_ANY), "Set curl to allow any authentication available");
        if (proxy.address == environmentProxy)
        {
            return;
        }
        TARVLIB_LOG(LogLevel::Debug) << "Setup proxy for the connection: " << tarvlib::string::RedactUrl(proxy.address);
        AddPending(CURLOPT_PROXY, proxy.address, "Configure the Proxy Option");
        if (!proxy.user.empty())
        {
            // libcurl reads this as "user:password"; an empty password gives "user:".
            AddPending(CURLOPT_PROXYUSERPWD, proxy.user + ":" + proxy.password, "Configure proxy credentials");
        }
    }

    void HttpRequest::AddPending(CURLoption option, std::string value, const std::string& description)
    {
        state_->pendingOptions.push_back(PendingOption{std::move(value), option, description});
    }

    void HttpRequest::AddPending(CURLoption option, long value, const std::string& description)
    {
        state_->pendingOptions.push_back(PendingOption{value, option, description});
    }

    void HttpRequest::SetDownloadFile(const std::filesystem::path& path)
    {
        TARVLIB_LOG(LogLevel::Debug) << "SetDownloadFile(" << path << ")";
        state_->downloadFile = path;
    }

    // gsl::narrow throws gsl::narrowing_error when maxBytes does not fit a long; a second call
    // queues a second entry, and the later one wins when applied.
    void HttpRequest::SetMaxBodySize(std::uint64_t maxBytes)
    {
        state_->maxBodySize = maxBytes;
        if (maxBytes > 0) // 0 would mean no limit to libcurl; the write callback still holds it
        {
            AddPending(CURLOPT_MAXFILESIZE_LARGE, gsl::narrow<long>(maxBytes), "Largest announced body");
        }
    }

    void HttpRequest::SetBodyObserver(BodyObserver observer) { state_->bodyObserver = std::move(observer); }

    void HttpRequest::AppendHeader(const std::string& line)
    {
        TARVLIB_LOG(LogLevel::Debug) << "Append header: " << RedactAuthorizationHeaders(line);
        curl_slist* extended = curl_slist_append(state_->headers.Get(), line.c_str());
        if (extended == nullptr)
        {
            // On failure the whole list and any earlier response are dropped, so the request is
            // left with no headers.
            state_->headers.Reset();
            state_->response = {};
            throw std::runtime_error("Failed to append header " + line + " to request");
        }
        // Release before Reset keeps the wrapper from freeing the old head, which extended still
        // is whenever the list was not empty.
        state_->headers.Release();
        state_->headers.Reset(extended);
    }

    void HttpRequest::SetVerificationAuthority(const std::string& value)
    {
        AppendHeader("X-Verification-Authority: " + value);
    }

    // An empty line is only logged with errno's text and no header is added; the out_of_range from
    // IfModifiedSinceLine passes through.
    void HttpRequest::SetIfModifiedSince(TimePoint time)
    {
        const std::string line = IfModifiedSinceLine(time);
        if (line.empty())
        {
            TARVLIB_LOG(LogLevel::Warning)
                << "Could not create If-Modified-Since header: " << tarvlib::string::FormatSystemError(errno);
            return;
        }
        AppendHeader(line);
    }

    // Each entry goes to the string or long SetOption according to the type its variant holds. The
    // first refused option throws, and the entries before it stay set on the handle.
    void HttpRequest::ApplyPendingOptions()
    {
        CURL* handle = state_->handle.Get();
        for (const PendingOption& pending : state_->pendingOptions)
        {
            if (const auto* text = std::get_if<std::string>(&pending.value))
            {
                SetOption(pending.description, handle, pending.option, *text);
            }
            else
            {
                SetOption(pending.description, handle, pending.option, std::get<long>(pending.value));
            }
        }
    }

    int HttpRequest::Perform()
    {
        CURL* handle = state_->handle.Get();
        ApplyPendingOptions();
        if (state_->headers)
        {
            SetOption("Request headers", handle, CURLOPT_HTTPHEADER, static_cast<void*>(state_->headers.Get()));
        }
        std::string body;
        std::string headerBlock;
        tarvlib::raii::FileStream file;
        DownloadTarget download;
        // There are three write targets. Without a download file the body collects in memory. A
        // file with a limit or an observer goes through WriteToDownloadTarget and its
        // DownloadTarget, and a plain file goes straight to WriteToFile.
        if (!state_->downloadFile.empty())
        {
            file.Reset(std::fopen(state_->downloadFile.c_str(), "wb"));
            if (!file)
            {
                throw std::system_error(errno, tarvlib::string::TarvlibErrorCategory(),
                    "Error opening download file " + state_->downloadFile.native());
            }
            if (state_->maxBodySize || state_->bodyObserver)
            {
                download.file = file.Get();
                download.limit = state_->maxBodySize.value_or(download.limit);
                download.observer = state_->bodyObserver ? &state_->bodyObserver : nullptr;
                SetOption("Write function", handle, CURLOPT_WRITEFUNCTION, &WriteToDownloadTarget);
                SetOption("Write data", handle, CURLOPT_WRITEDATA, static_cast<void*>(&download));
            }
            else
            {
                SetOption("Write function", handle, CURLOPT_WRITEFUNCTION, &WriteToFile);
                SetOption("Write data", handle, CURLOPT_WRITEDATA, static_cast<void*>(file.Get()));
            }
        }
        else
        {
            SetOption("Write function", handle, CURLOPT_WRITEFUNCTION, &AppendToString);
            SetOption("Write data", handle, CURLOPT_WRITEDATA, static_cast<void*>(&body));
        }
        // Header lines of every response block, interim and proxy ones included, are appended to
        // headerBlock in arrival order.
        SetOption("Header function", handle, CURLOPT_HEADERFUNCTION, &AppendToString);
        SetOption("Response headers", handle, CURLOPT_HEADERDATA, static_cast<void*>(&headerBlock));

        TARVLIB_LOG(LogLevel::Debug) << "Running easyPerform. ";
        const CURLcode result = curl_easy_perform(handle);
        TARVLIB_LOG(LogLevel::Debug) << "Performed easyPerform: " << static_cast<int>(result);

        state_->headers.Reset();
        if (result == CURLE_OK)
        {
            // The last buffered bytes reach the file only here; a failure must not pass as a
            // complete download.
            tarvlib::raii::Close(file);
        }
        file.Reset();

        TARVLIB_LOG(LogLevel::Debug) << "Sent bytes: " << sentBytes_;
        TARVLIB_LOG(LogLevel::Debug) << "Received bytes: " << receivedBytes_;
        TARVLIB_LOG(LogLevel::Debug) << "Body bytes downloaded: " << bodyBytes_;

        // An observer's exception outranks the libcurl result, so the caller sees it rather than
        // an HttpConnectionException.
        if (download.observerFailure)
        {
            std::rethrow_exception(download.observerFailure);
        }
        // The limit counts as hit either when CURLOPT_MAXFILESIZE_LARGE refused the announced
        // size, or on a write error that DownloadTarget marked exceeded. With a limit of 1000 and
        // Content-Length 5000, Perform still returns the status.
        bodyLimitExceeded_ = result == CURLE_FILESIZE_EXCEEDED || (result == CURLE_WRITE_ERROR && download.exceeded);
        if (result != CURLE_OK && !bodyLimitExceeded_)
        {
            throw HttpConnectionException("Error performing http request", result);
        }
        long status = 0;
        if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        {
            // This early return leaves state_->response as it was before the call.
            return 400;
        }
        state_->response = ResponseData{static_cast<std::int32_t>(status), std::move(body), std::move(headerBlock)};
        return static_cast<int>(status);
    }

    std::optional<std::string> HttpRequest::GetResponseHeader(const std::string& name) const
    {
        // The stored block holds every response block, so the first match may come from an interim
        // or proxy response.
        return FindHeaderValue(state_->response.headerBlock, name);
    }

    std::optional<IHttpRequest::TimePoint> HttpRequest::GetResponseHeaderAsTime(const std::string& name) const
    {
        const auto value = GetResponseHeader(name);
        if (!value)
        {
            return std::nullopt;
        }
        const TimePoint time = ParseHttpDate(*value);
        TARVLIB_LOG(LogLevel::Debug) << "GetResponseHeaderAsTime(" << name << "): " << *value;
        TARVLIB_LOG(LogLevel::Debug) << "GetResponseHeaderAsTime(" << name << ") == "
                                     << std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
        return time;
    }

    std::optional<IHttpRequest::TimePoint> HttpRequest::GetLastModified() const
    {
        return GetResponseHeaderAsTime("Last-Modified");
    }

    std::uint32_t HttpRequest::ResponseBodySize() const
    {
        return gsl::narrow<std::uint32_t>(state_->response.body.size());
    }

    const ResponseData& HttpRequest::Response() const { return state_->response; }

    void HttpRequest::CountTraffic(curl_infotype type, std::size_t size)
    {
        // HEADER_IN and DATA_IN count as received, only DATA_IN as body, and both OUT kinds as
        // sent; other kinds are ignored. For example, 300 header bytes and 1000 data bytes in give
        // received 1300 and body 1000.
        switch (type)
        {
        case CURLINFO_HEADER_IN:
            receivedBytes_ += size;
            break;
        case CURLINFO_DATA_IN:
            receivedBytes_ += size;
            bodyBytes_ += size;
            break;
        case CURLINFO_HEADER_OUT:
        case CURLINFO_DATA_OUT:
            sentBytes_ += size;
            break;
        default:
            break;
        }
    }
} // namespace tarvlib::http
