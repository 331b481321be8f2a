#pragma once

#include "Common/CurlWrapper/ICurlWrapper.h"
#include "Common/HttpRequests/IHttpRequester.h"

#include <cstddef>
#include <memory>

namespace Common::HttpRequestsImpl
{
    // IHttpRequester over the libcurl easy interface, one easy handle per request.
    //
    // - TLS peer and host verification are always on; the CA file is the request's certPath
    //   when it names one, else the system bundle.
    // - A request with a proxy goes through it with a CONNECT tunnel (Basic credentials when
    //   given). A request without one goes direct (libcurl's no-proxy list is "*"), unless
    //   allowEnvironmentProxy lets libcurl take the proxy from the environment.
    // - Only http and https are spoken; redirects are not followed.
    // - A reply body larger than the request's maxBodySize (announced or received) ends the
    //   transfer and fails the request with CURLE_FILESIZE_EXCEEDED and no body.
    // - A request with a CR or LF in a header's name or value is not sent: it fails with
    //   CURLE_BAD_FUNCTION_ARGUMENT, naming the header but never its value.
    class HttpRequesterImpl : public Common::HttpRequests::IHttpRequester
    {
    public:
        explicit HttpRequesterImpl(std::shared_ptr<Common::CurlWrapper::ICurlWrapper> curl);

        Common::HttpRequests::Response get(Common::HttpRequests::RequestConfig request) override;
        Common::HttpRequests::Response post(Common::HttpRequests::RequestConfig request) override;
        Common::HttpRequests::Response put(Common::HttpRequests::RequestConfig request) override;
        Common::HttpRequests::Response del(Common::HttpRequests::RequestConfig request) override;

    private:
        enum class Method { Get, Post, Put, Delete };
        Common::HttpRequests::Response perform(Method method, const Common::HttpRequests::RequestConfig& request);
        void refuseBodyTooLarge(Common::HttpRequests::Response& response, std::size_t maxBodySize) const;

        std::shared_ptr<Common::CurlWrapper::ICurlWrapper> curl_;
    };
} // namespace Common::HttpRequestsImpl
