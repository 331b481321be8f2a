#include "tarvlib/http/HttpConnection.h"

#include "tarvlib/base/UrlUtils.h"

namespace tarvlib::http
{
    HttpConnection::HttpConnection(const ConnectionSettings& connectionSettings, const std::string& url)
        : settings(&connectionSettings),
          baseUrl((connectionSettings.useTls ? "https://" : "http://") + tarvlib::vesk3::StripUrlScheme(url))
    {
    }
} // namespace tarvlib::http
