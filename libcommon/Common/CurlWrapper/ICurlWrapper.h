#pragma once

#include <curl/curl.h>

#include <string>

namespace Common::CurlWrapper
{
    // The libcurl easy interface as the HTTP requester uses it: the seam between our code and
    // libcurl, replaceable in tests. setopt is split by argument type because curl_easy_setopt
    // is variadic.
    class ICurlWrapper
    {
    public:
        using WriteCallback = size_t (*)(char* data, size_t size, size_t count, void* userData);

        virtual ~ICurlWrapper() = default;

        virtual CURL* curlEasyInit() = 0;
        virtual void curlEasyCleanup(CURL* handle) = 0;
        virtual CURLcode curlEasySetOpt(CURL* handle, CURLoption option, long value) = 0;
        virtual CURLcode curlEasySetOpt(CURL* handle, CURLoption option, const std::string& value) = 0;
        virtual CURLcode curlEasySetOptPointer(CURL* handle, CURLoption option, void* value) = 0;
        virtual CURLcode curlEasySetOptCallback(CURL* handle, CURLoption option, WriteCallback callback) = 0;
        virtual CURLcode curlEasyPerform(CURL* handle) = 0;
        virtual CURLcode curlEasyGetInfo(CURL* handle, CURLINFO info, long* value) = 0;
        virtual curl_slist* curlSlistAppend(curl_slist* list, const std::string& value) = 0;
        virtual void curlSlistFreeAll(curl_slist* list) = 0;
        virtual std::string curlEasyStrError(CURLcode code) = 0;
    };
} // namespace Common::CurlWrapper
