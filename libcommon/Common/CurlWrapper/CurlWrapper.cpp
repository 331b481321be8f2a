/*
 * Forwards each ICurlWrapper call one-to-one to its libcurl function, adding only the overloads
 * that give the variadic curl_easy_setopt a properly typed argument. The constructor runs
 * curl_global_init once per process, on whichever instance is built first.
 */
#include "Common/CurlWrapper/CurlWrapper.h"

#include <mutex>

namespace Common::CurlWrapper
{
    CurlWrapper::CurlWrapper()
    {
        static std::once_flag initialised;
        // The once_flag is static, so later or concurrent constructions skip the call.
        std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    }

    CURL* CurlWrapper::curlEasyInit()
    {
        return curl_easy_init();
    }

    void CurlWrapper::curlEasyCleanup(CURL* handle)
    {
        curl_easy_cleanup(handle);
    }

    CURLcode CurlWrapper::curlEasySetOpt(CURL* handle, CURLoption option, long value)
    {
        return curl_easy_setopt(handle, option, value);
    }

    // libcurl copies string options (since 7.17), so the text need not outlive the call.
    CURLcode CurlWrapper::curlEasySetOpt(CURL* handle, CURLoption option, const std::string& value)
    {
        return curl_easy_setopt(handle, option, value.c_str());
    }

    CURLcode CurlWrapper::curlEasySetOptPointer(CURL* handle, CURLoption option, void* value)
    {
        // Passes the pointer unchanged, so whatever it points to must outlive its use by the
        // handle.
        return curl_easy_setopt(handle, option, value);
    }

    CURLcode CurlWrapper::curlEasySetOptCallback(CURL* handle, CURLoption option, WriteCallback callback)
    {
        return curl_easy_setopt(handle, option, callback);
    }

    CURLcode CurlWrapper::curlEasyPerform(CURL* handle)
    {
        return curl_easy_perform(handle);
    }

    CURLcode CurlWrapper::curlEasyGetInfo(CURL* handle, CURLINFO info, long* value)
    {
        return curl_easy_getinfo(handle, info, value);
    }

    curl_slist* CurlWrapper::curlSlistAppend(curl_slist* list, const std::string& value)
    {
        // curl_slist_append copies the string and returns null on failure, leaving the passed list
        // as it was; the caller frees the result with curlSlistFreeAll.
        return curl_slist_append(list, value.c_str());
    }

    void CurlWrapper::curlSlistFreeAll(curl_slist* list)
    {
        curl_slist_free_all(list);
    }

    std::string CurlWrapper::curlEasyStrError(CURLcode code)
    {
        // Copies libcurl's fixed message text into a std::string.
        return curl_easy_strerror(code);
    }
} // namespace Common::CurlWrapper
