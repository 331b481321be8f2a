#pragma once

#include "tarvlib/base/UniqueHandle.h"

#include <curl/curl.h>

namespace tarvlib::http
{
    struct CurlEasy_
    {
        struct Traits
        {
            using Type = CURL*;
            static constexpr CURL* Invalid() noexcept { return nullptr; }
            static void Close(CURL* handle) { curl_easy_cleanup(handle); }
        };
    };
    // Owning holder of a libcurl easy handle.
    using CurlEasy = tarvlib::raii::UniqueHandle<CurlEasy_::Traits>;

    struct CurlStringList_
    {
        struct Traits
        {
            using Type = curl_slist*;
            static constexpr curl_slist* Invalid() noexcept { return nullptr; }
            static void Close(curl_slist* list) { curl_slist_free_all(list); }
        };
    };
    // Owning holder of a libcurl string list (request header lines).
    using CurlStringList = tarvlib::raii::UniqueHandle<CurlStringList_::Traits>;
} // namespace tarvlib::http
