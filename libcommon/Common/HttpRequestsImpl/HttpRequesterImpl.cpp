/*
 * Implements IHttpRequester over libcurl reached through an ICurlWrapper. Each call builds one
 * easy handle, sets options through an Options chain that stops at the first failure, runs the
 * transfer and turns the outcome into a Response without throwing. The body and header callbacks
 * share a Collector pointing at the Response being built, so body bytes, headers and cookies land
 * in it as libcurl delivers them. Requests with a line break in a header are refused before any
 * handle exists. Oversized bodies are caught both by libcurl's announced-size check and by the
 * write callback, and either way end with an empty body.
 */
#include "Common/HttpRequestsImpl/HttpRequesterImpl.h"

#include "Common/UtilityImpl/StringUtils.h"
#include "Common/UtilityImpl/StringUtilsExtra.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <stdexcept>

namespace Common::HttpRequestsImpl
{
    using Common::CurlWrapper::ICurlWrapper;
    using Common::HttpRequests::RequestConfig;
    using Common::HttpRequests::Response;

    namespace
    {
        // Owns one easy handle and the header list attached to it.
        class EasyHandle
        {
        public:
            // curlEasyInit may give null; perform checks get() before using the handle.
            explicit EasyHandle(ICurlWrapper& curl) : curl_(curl), handle_(curl.curlEasyInit()) {}
            ~EasyHandle()
            {
                // The handle is cleaned up before the header list it may point to through
                // CURLOPT_HTTPHEADER is freed.
                if (handle_ != nullptr)
                {
                    curl_.curlEasyCleanup(handle_);
                }
                if (headers_ != nullptr)
                {
                    curl_.curlSlistFreeAll(headers_);
                }
            }
            EasyHandle(const EasyHandle&) = delete;
            EasyHandle& operator=(const EasyHandle&) = delete;

            CURL* get() const { return handle_; }
            // False when libcurl could not hold the line (out of memory).
            bool appendHeader(const std::string& line)
            {
                // On failure curl_slist_append leaves the old list intact, so headers_ keeps it
                // and the destructor still frees it.
                curl_slist* extended = curl_.curlSlistAppend(headers_, line);
                if (extended == nullptr)
                {
                    return false;
                }
                headers_ = extended;
                return true;
            }
            curl_slist* headers() const { return headers_; }

        private:
            ICurlWrapper& curl_;
            CURL* handle_;
            curl_slist* headers_ = nullptr;
        };

        // Collects body and headers while libcurl runs.
        struct Collector
        {
            // Not owned; it points at perform's local Response, which outlives the transfer.
            Response* response;
            std::size_t maxBodySize;
            bool keepBody;
            // Counted even when keepBody is false, so the limit holds either way and never exceeds
            // maxBodySize.
            std::size_t bodyBytes = 0;
            // Set when onBody refuses a chunk. libcurl reports that case as a write error rather
            // than a size error, so perform checks this flag after the transfer.
            bool bodyTooLarge = false;
        };

        std::string trimmed(const std::string& text)
        {
            // Blanks, tabs, CR and LF are the characters stripped, which also removes the CRLF
            // that ends each header line.
            return Common::StringUtils::trim(text, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
        }

        void addCookie(Response& response, const std::string& setCookie)
        {
            // For "id = 42; Path=/" the pair is "id = 42", split at the first '=' into "id" and
            // "42". A pair without '=' or with an empty name is dropped, and a repeated name keeps
            // its last value.
            const std::string pair = setCookie.substr(0, setCookie.find(';'));
            const auto equals = pair.find('=');
            if (equals == std::string::npos)
            {
                return;
            }
            const std::string name = trimmed(pair.substr(0, equals));
            if (!name.empty())
            {
                response.cookies[name] = trimmed(pair.substr(equals + 1));
            }
        }

        size_t onBody(char* data, size_t size, size_t count, void* userData)
        {
            auto* collector = static_cast<Collector*>(userData);
            const size_t length = size * count;
            // Written as a subtraction so it cannot overflow; bodyBytes never exceeds maxBodySize,
            // so the right side never wraps. With a limit of 10 and 8 bytes taken, a 3-byte chunk
            // is refused (3 > 2) while a 2-byte one is accepted.
            if (length > collector->maxBodySize - collector->bodyBytes)
            {
                // Taking less than offered makes libcurl end the transfer with a write error.
                collector->bodyTooLarge = true;
                return 0;
            }
            collector->bodyBytes += length;
            if (collector->keepBody)
            {
                collector->response->body.append(data, length);
            }
            return length;
        }

        size_t onHeader(char* data, size_t size, size_t count, void* userData)
        {
            auto* collector = static_cast<Collector*>(userData);
            Response& response = *collector->response;
            const std::string line(data, size * count);
            // A status line starts a new answer (after 100 Continue or a proxy's CONNECT
            // answer): only the final answer's headers and cookies are kept.
            if (line.rfind("HTTP/", 0) == 0)
            {
                response.headers.clear();
                response.cookies.clear();
                // Returning the full length tells libcurl the line was taken; any other count
                // would abort the transfer.
                return size * count;
            }
            const auto colon = line.find(':');
            if (colon == std::string::npos)
            {
                // The blank line that ends a header block lands here and is ignored.
                return size * count;
            }
            const std::string name = trimmed(line.substr(0, colon));
            const std::string value = trimmed(line.substr(colon + 1));
            response.headers[name] = value;
            // Each Set-Cookie line is parsed as it arrives, so every cookie reaches cookies even
            // though headers keeps only the last Set-Cookie line.
            if (Common::CaseInsensitiveString(name) == Common::CaseInsensitiveString("Set-Cookie"))
            {
                addCookie(response, value);
            }
            return size * count;
        }

        bool isSet(const std::optional<std::string>& value)
        {
            // Empty text counts as unset, so a proxy, credentials or certPath given as "" fall
            // back to the defaults.
            return value.has_value() && !value->empty();
        }

        // A line break in a header would let its value start further header lines of its own
        // (values such as ids and tokens come from servers). The header's name is returned for
        // the error text; its value is never shown, as it may be a credential.
        std::optional<std::string> headerWithLineBreak(const RequestConfig& request)
        {
            // Stops at the first offending header and returns that name passed through
            // escapeControlCharacters for the error text.
            if (request.headers)
            {
                for (const auto& [name, value] : *request.headers)
                {
                    if (Common::StringUtils::holdsLineBreak(name.str()) || Common::StringUtils::holdsLineBreak(value))
                    {
                        return Common::StringUtils::escapeControlCharacters(name.str());
                    }
                }
            }
            return std::nullopt;
        }

        // Every option the request needs; the first failure (e.g. an option the installed
        // libcurl lacks) ends the request with its code.
        class Options
        {
        public:
            Options(ICurlWrapper& curl, CURL* handle) : curl_(curl), handle_(handle) {}
            Options& set(CURLoption option, long value)
            {
                // Once result_ holds an error, every later setter in the chain does nothing, so
                // result() reports the first failure.
                if (result_ == CURLE_OK)
                {
                    result_ = curl_.curlEasySetOpt(handle_, option, value);
                }
                return *this;
            }
            Options& set(CURLoption option, const std::string& value)
            {
                if (result_ == CURLE_OK)
                {
                    result_ = curl_.curlEasySetOpt(handle_, option, value);
                }
                return *this;
            }
            Options& pointer(CURLoption option, void* value)
            {
                if (result_ == CURLE_OK)
                {
                    result_ = curl_.curlEasySetOptPointer(handle_, option, value);
                }
                return *this;
            }
            Options& callback(CURLoption option, ICurlWrapper::WriteCallback value)
            {
                if (result_ == CURLE_OK)
                {
                    result_ = curl_.curlEasySetOptCallback(handle_, option, value);
                }
                return *this;
            }
            CURLcode result() const { return result_; }

        private:
            ICurlWrapper& curl_;
            CURL* handle_;
            CURLcode result_ = CURLE_OK;
        };

        // libcurl's announced-size check (CURLOPT_MAXFILESIZE) takes a long; 0 there would mean
        // no limit, and a limit of 0 bytes is kept by the write callback anyway.
        long maxFileSizeOption(std::size_t maxBodySize)
        {
            constexpr auto largest = static_cast<std::size_t>(std::numeric_limits<long>::max());
            // A limit of 0 becomes 1, so libcurl refuses any announced body over one byte while
            // onBody refuses every byte. A limit above LONG_MAX is clamped to LONG_MAX.
            return maxBodySize == 0 ? 1L : static_cast<long>(std::min(maxBodySize, largest));
        }

        void setMethodAndBody(Options& options, const char* method, const RequestConfig& request, bool alwaysBody)
        {
            if (std::string(method) == "GET" && !request.data)
            {
                // The early return skips CUSTOMREQUEST, so a plain GET carries no body and no
                // method override.
                options.set(CURLOPT_HTTPGET, 1L);
                return;
            }
            // POST and PUT always send a body; GET and DELETE send one only when data is given. A
            // DELETE with data "x" goes out with a one-byte body.
            if (alwaysBody || request.data)
            {
                // The body is read in place while the transfer runs; `request` outlives it.
                static char empty[] = "";
                const bool hasBody = request.data && !request.data->empty();
                // The size is given explicitly so libcurl does not measure the data with strlen,
                // which would stop at an embedded NUL.
                options.set(CURLOPT_POSTFIELDSIZE, hasBody ? static_cast<long>(request.data->size()) : 0L)
                    .pointer(CURLOPT_POSTFIELDS, hasBody ? const_cast<char*>(request.data->data()) : empty);
            }
            if (std::string(method) != "POST")
            {
                // POSTFIELDS makes libcurl send POST, so PUT, DELETE and a GET with data replace
                // the method text here.
                options.set(CURLOPT_CUSTOMREQUEST, std::string(method));
            }
        }

        void setRoute(Options& options, const RequestConfig& request)
        {
            if (isSet(request.proxy))
            {
                options.set(CURLOPT_PROXY, *request.proxy)
                    .set(CURLOPT_NOPROXY, std::string()) // an inherited no_proxy must not bypass it
                    .set(CURLOPT_HTTPPROXYTUNNEL, 1L);
                // Credentials are set when either half is non-empty; a missing half is sent as
                // empty text.
                if (isSet(request.proxyUsername) || isSet(request.proxyPassword))
                {
                    options.set(CURLOPT_PROXYUSERNAME, request.proxyUsername.value_or(""))
                        .set(CURLOPT_PROXYPASSWORD, request.proxyPassword.value_or(""));
                }
            }
            else if (!request.allowEnvironmentProxy)
            {
                // "*" makes libcurl bypass every proxy, including one taken from https_proxy or
                // similar environment variables.
                options.set(CURLOPT_NOPROXY, std::string("*"));
            }
        }
    } // namespace

    HttpRequesterImpl::HttpRequesterImpl(std::shared_ptr<ICurlWrapper> curl) : curl_(std::move(curl))
    {
        if (!curl_)
        {
            // Refusing null here means no later call through curl_ needs to check it.
            throw std::invalid_argument("HttpRequesterImpl needs a curl wrapper");
        }
    }

    Response HttpRequesterImpl::get(RequestConfig request)
    {
        // request is a by-value parameter that lives until this call returns, after the transfer,
        // so the body pointer given to libcurl stays valid.
        return perform(Method::Get, request);
    }

    Response HttpRequesterImpl::post(RequestConfig request)
    {
        return perform(Method::Post, request);
    }

    Response HttpRequesterImpl::put(RequestConfig request)
    {
        return perform(Method::Put, request);
    }

    Response HttpRequesterImpl::del(RequestConfig request)
    {
        return perform(Method::Delete, request);
    }

    void HttpRequesterImpl::refuseBodyTooLarge(Response& response, std::size_t maxBodySize) const
    {
        // No part of a refused body is handed on.
        response.body.clear();
        // clear() keeps the capacity; shrink_to_fit asks for the memory to be released as well.
        response.body.shrink_to_fit();
        response.errorCode = CURLE_FILESIZE_EXCEEDED;
        response.error = curl_->curlEasyStrError(CURLE_FILESIZE_EXCEEDED) + ": the reply's body is larger than the limit of " +
                         std::to_string(maxBodySize) + " bytes";
    }

    Response HttpRequesterImpl::perform(Method method, const RequestConfig& request)
    {
        Response response;
        // Checked before any handle exists, so the refusal reports CURLE_BAD_FUNCTION_ARGUMENT
        // with status still -1.
        if (const auto refused = headerWithLineBreak(request))
        {
            response.errorCode = CURLE_BAD_FUNCTION_ARGUMENT;
            response.error = curl_->curlEasyStrError(CURLE_BAD_FUNCTION_ARGUMENT) + ": header '" + *refused +
                             "' not sent: it holds a line break";
            return response;
        }
        EasyHandle handle(*curl_);
        if (handle.get() == nullptr)
        {
            response.errorCode = CURLE_FAILED_INIT;
            response.error = curl_->curlEasyStrError(CURLE_FAILED_INIT);
            return response;
        }

        // collector and errorText stay on this frame until after curlEasyPerform, as the pointers
        // handed to libcurl require.
        Collector collector{&response, request.maxBodySize, request.keepBody};
        // Zero-filled, so when libcurl writes no detail the text read afterwards is empty.
        std::array<char, CURL_ERROR_SIZE> errorText{};
        Options options(*curl_, handle.get());
        // NOSIGNAL keeps libcurl from using signals for time-outs. Redirects are not followed, so
        // a 3xx comes back as the status. Only http and https URLs are allowed, and VERIFYHOST 2
        // demands a host-name match for both the server and an HTTPS proxy.
        options.set(CURLOPT_URL, request.url)
            .set(CURLOPT_NOSIGNAL, 1L)
            .set(CURLOPT_PROTOCOLS_STR, std::string("http,https"))
            .set(CURLOPT_FOLLOWLOCATION, 0L)
            .set(CURLOPT_SSL_VERIFYPEER, 1L)
            .set(CURLOPT_SSL_VERIFYHOST, 2L)
            .set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L)
            .set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L)
            .set(CURLOPT_TIMEOUT, request.timeout)
            .set(CURLOPT_CONNECTTIMEOUT, request.connectionTimeout)
            .set(CURLOPT_MAXFILESIZE, maxFileSizeOption(request.maxBodySize))
            .pointer(CURLOPT_ERRORBUFFER, errorText.data())
            .callback(CURLOPT_WRITEFUNCTION, &onBody)
            .pointer(CURLOPT_WRITEDATA, &collector)
            .callback(CURLOPT_HEADERFUNCTION, &onHeader)
            .pointer(CURLOPT_HEADERDATA, &collector);
        if (isSet(request.certPath))
        {
            options.set(CURLOPT_CAINFO, *request.certPath);
        }
        if (request.bufferSize)
        {
            options.set(CURLOPT_BUFFERSIZE, *request.bufferSize);
        }
        switch (method)
        {
            case Method::Get: setMethodAndBody(options, "GET", request, false); break;
            case Method::Post: setMethodAndBody(options, "POST", request, true); break;
            case Method::Put: setMethodAndBody(options, "PUT", request, true); break;
            case Method::Delete: setMethodAndBody(options, "DELETE", request, false); break;
        }
        // Routing is set after the method; both add to the same Options chain, so any earlier
        // failure makes these calls no-ops.
        setRoute(options, request);

        // "Expect:" stops libcurl from waiting for 100 Continue before sending a large body.
        bool headersHeld = handle.appendHeader("Expect:");
        if (request.headers)
        {
            for (const auto& [name, value] : *request.headers)
            {
                // "Name;" is libcurl's way to send a header with an empty value.
                headersHeld = headersHeld && handle.appendHeader(value.empty() ? name.str() + ";" : name.str() + ": " + value);
            }
        }
        if (!headersHeld)
        {
            response.errorCode = CURLE_OUT_OF_MEMORY;
            response.error = curl_->curlEasyStrError(CURLE_OUT_OF_MEMORY);
            return response;
        }
        // Set in every case, since the list always holds at least "Expect:".
        options.pointer(CURLOPT_HTTPHEADER, handle.headers());

        CURLcode result = options.result();
        // If any option failed, the transfer is not run and result carries that option's code.
        if (result == CURLE_OK)
        {
            result = curl_->curlEasyPerform(handle.get());
        }
        // onBody's refusal ends as a write error, recognised through the flag, while the
        // announced-size check gives CURLE_FILESIZE_EXCEEDED; both report the same way.
        if (collector.bodyTooLarge || result == CURLE_FILESIZE_EXCEEDED)
        {
            refuseBodyTooLarge(response, request.maxBodySize);
            return response;
        }
        response.errorCode = static_cast<int>(result);
        long status = 0;
        if (result == CURLE_OK)
        {
            // Any status is stored with errorCode 0, so a 404 arrives as a completed exchange that
            // the caller must judge.
            curl_->curlEasyGetInfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
            response.status = status;
            return response;
        }
        response.error = curl_->curlEasyStrError(result);
        const std::string detail(errorText.data());
        if (!detail.empty())
        {
            response.error += ": " + detail;
        }
        long connectStatus = 0;
        // The status is filled only when a proxy answered CONNECT with 300 or more, such as 407;
        // otherwise it stays -1.
        if (curl_->curlEasyGetInfo(handle.get(), CURLINFO_HTTP_CONNECTCODE, &connectStatus) == CURLE_OK && connectStatus >= 300)
        {
            response.status = connectStatus;
        }
        return response;
    }
} // namespace Common::HttpRequestsImpl
