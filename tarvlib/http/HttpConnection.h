#pragma once

#include "tarvlib/http/ConnectionSettings.h"

#include <string>

namespace tarvlib::http
{
    // The settings plus the repository's base URL, whose scheme the settings' useTls chooses.
    class HttpConnection
    {
    public:
        // settings must outlive the connection.
        HttpConnection(const ConnectionSettings& settings, const std::string& url);
        HttpConnection(const HttpConnection&) = delete;
        HttpConnection& operator=(const HttpConnection&) = delete;

        const ConnectionSettings* const settings;
        const std::string baseUrl;
    };
} // namespace tarvlib::http
