#pragma once

#include "tarvlib/vesk3/Session.h"

#include "tests/support/TestPki.h"

#include <memory>
#include <string>

namespace Vesk3Test
{
    // A Session with the test trust store and an HTTP connection to `url` that trusts the test
    // CA, with short retry pauses unless a test sets its own.
    inline std::unique_ptr<tarvlib::vesk3::Session> ConnectedSession(const std::string& url)
    {
        auto session = std::make_unique<tarvlib::vesk3::Session>(
            std::vector<std::filesystem::path>{TestSupport::TestPki::shared().path("trust-rsa")});
        session->errorRetryWaitMs = 1;
        session->notReadyWaitMs = 1;
        session->connection = std::make_unique<tarvlib::vesk3::SessionConnection>(*session, url);
        session->connection->settings.options->systemCaBundles = {TestSupport::TestPki::shared().caPath()};
        return session;
    }
} // namespace Vesk3Test
