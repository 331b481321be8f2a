#pragma once

#include "tarvlib/http/ConnectionSettings.h"
#include "tarvlib/http/HttpConnection.h"

#include <string>

namespace tarvlib::vesk3
{
    class Session;

    // The HTTP connection of a Session: its settings and the connection on them, for one
    // repository base URL. Every download of a sync makes its requests on it.
    class SessionConnection
    {
    public:
        // Settings from the Session's user agent and proxy members, TLS when the url begins with
        // "https://", the Session's time-outs, and its CA path when useCaPath is set.
        SessionConnection(const Session& session, const std::string& url);
        SessionConnection(const SessionConnection&) = delete;
        SessionConnection& operator=(const SessionConnection&) = delete;

        // The URL the connection's requests are relative to (scheme chosen by the TLS flag).
        const std::string& BaseUrl() const { return connection.baseUrl; }

        tarvlib::http::ConnectionSettings settings;
        tarvlib::http::HttpConnection connection; // declared after the settings it points to
    };
} // namespace tarvlib::vesk3
