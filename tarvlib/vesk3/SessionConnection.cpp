/*
 * Builds the HTTP connection for one repository URL from a Session's settings; the
 * ConnectionSettings member is constructed before the connection that uses it.
 */
#include "tarvlib/vesk3/SessionConnection.h"

#include "tarvlib/vesk3/Session.h"

namespace tarvlib::vesk3
{
    namespace
    {
        tarvlib::http::ProxySettings ProxyOf(const Session& session)
        {
            return tarvlib::http::ProxySettings{session.proxy, session.proxyUser, session.proxyPassword};
        }
    } // namespace

    SessionConnection::SessionConnection(const Session& session, const std::string& url)
        : settings(session.userAgent, ProxyOf(session), url.starts_with("https://")), connection(settings, url)
    {
        // The time-outs and the CA path are set on the settings after the connection was built on
        // them.
        settings.SetTimeouts(session.connectTimeoutMs, session.overallTimeoutMs);
        if (session.useCaPath)
        {
            settings.SetCaPath(session.caPath);
        }
    }
} // namespace tarvlib::vesk3
