/*
 * Sets up a loopback HTTPS test server and a PxrConnection that sends through a real curl-backed
 * requester. The constructor points the connection's management URL at the server, derives the v3
 * base URL by stripping the management path, and trusts the shared test CA. Tests then only
 * register routes and call the connection.
 */
#pragma once

#include "pxr/PxrConnection/PxrConnection.h"
#include "pxr/PxrConnection/ProxyOptions.h"

#include "Common/CurlWrapper/CurlWrapper.h"
#include "Common/HttpRequestsImpl/HttpRequesterImpl.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/TestPki.h"

#include <memory>
#include <string>

// A loopback HTTPS console and a connection to it that trusts the test CA.
struct ConsoleFixture
{
    static constexpr const char* ManagementPath = "/tarvex/management/ep";

    TestSupport::HttpsTestServer console;
    std::shared_ptr<Common::HttpRequests::IHttpRequester> requester =
        std::make_shared<Common::HttpRequestsImpl::HttpRequesterImpl>(std::make_shared<Common::CurlWrapper::CurlWrapper>());
    std::shared_ptr<pxr::PxrConnection::PxrConnection> connection =
        std::make_shared<pxr::PxrConnection::PxrConnection>(requester);

    ConsoleFixture()
    {
        const std::string consoleUrl = console.url(ManagementPath);
        connection->setPxrUrl(consoleUrl);
        // With the path stripped, v3 requests go to the server's root, such as /pxr/v3/devices/...
        connection->setV3BaseUrl(pxr::PxrConnection::stripManagementPath(consoleUrl));
        connection->setCertPath(TestSupport::TestPki::shared().caPath());
    }

    // Prefixes a route tail with the management path the non-v3 requests use.
    static std::string path(const std::string& tail) { return std::string(ManagementPath) + tail; }
};
