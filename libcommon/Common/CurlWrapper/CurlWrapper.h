#pragma once

#include "Common/CurlWrapper/ICurlWrapper.h"

namespace Common::CurlWrapper
{
    // ICurlWrapper over the real libcurl. The first instance initialises libcurl once for the
    // process (curl_global_init is not thread-safe, so it runs under std::call_once).
    class CurlWrapper : public ICurlWrapper
    {
    public:
        CurlWrapper();

        CURL* curlEasyInit() override;
        void curlEasyCleanup(CURL* handle) override;
        CURLcode curlEasySetOpt(CURL* handle, CURLoption option, long value) override;
        CURLcode curlEasySetOpt(CURL* handle, CURLoption option, const std::string& value) override;
        CURLcode curlEasySetOptPointer(CURL* handle, CURLoption option, void* value) override;
        CURLcode curlEasySetOptCallback(CURL* handle, CURLoption option, WriteCallback callback) override;
        CURLcode curlEasyPerform(CURL* handle) override;
        CURLcode curlEasyGetInfo(CURL* handle, CURLINFO info, long* value) override;
        curl_slist* curlSlistAppend(curl_slist* list, const std::string& value) override;
        void curlSlistFreeAll(curl_slist* list) override;
        std::string curlEasyStrError(CURLcode code) override;
    };
} // namespace Common::CurlWrapper
