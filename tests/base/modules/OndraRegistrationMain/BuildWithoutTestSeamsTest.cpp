// Compiled with the sources that hold the test seams, but without TARVEX_TEST_SEAMS, as every
// build without the option compiles them (see CMakeLists.txt): there, none of the test suite's
// environment settings may change what the installer does.

#include "OndraRegistrationMain/CommandLineOptions.h"
#include "OndraRegistrationMain/RetryTiming.h"

#include "Common/PlatformUtilsImpl/CloudMetadataEndpoints.h"

#include "tests/support/ScopedEnvironmentVariable.h"
#include "tests/support/ScopedInstallRoot.h"

#include "Common/OSUtilitiesImpl/SystemUtilsImpl.h"

#include <gtest/gtest.h>

#ifdef TARVEX_TEST_SEAMS
#error "this test must be compiled without the test seams"
#endif

namespace
{
    using TestSupport::ScopedEnvironmentVariable;

    TEST(BuildWithoutTestSeamsTest, TheTestSuitesEnvironmentSettingsChangeNothing)
    {
        const TestSupport::ScopedInstallRoot root; // no CA override marker file
        const ScopedEnvironmentVariable cloud("TARVEX_CLOUD_METADATA_HOST", "127.0.0.1:8123");
        const ScopedEnvironmentVariable pause("TARVEX_TEST_RETRY_PAUSE_MS", "20");
        const ScopedEnvironmentVariable deadline("TARVEX_TEST_CHUNK_DEADLINE_MS", "600");
        const ScopedEnvironmentVariable gate("ALLOW_OVERRIDE_PXR_CA", "tarvex-test-ca-override");
        const ScopedEnvironmentVariable ca("PXR_CA", "/tmp/any-ca.pem");

        const auto endpoints = Common::PlatformUtilsImpl::CloudMetadataEndpoints::fromEnvironment();
        EXPECT_EQ(endpoints.instanceServiceUrl("/x"), "http://169.254.169.254/x");
        EXPECT_EQ(endpoints.googleServiceUrl("/x"), "http://metadata.google.internal/x");

        const auto timing = OndraRegistration::retryTiming();
        EXPECT_EQ(timing.pause, std::chrono::milliseconds(5000));
        EXPECT_EQ(timing.chunkDeadline, std::chrono::milliseconds(900000));

        const auto environment = std::make_shared<OSUtilities::SystemUtilsImpl>();
        EXPECT_FALSE(OndraRegistration::isPxrCaOverrideAllowed(environment));
        const auto options = OndraRegistration::processCommandLineOptions({ "TOKEN", "https://console" }, environment);
        EXPECT_EQ(options.config.count("PXRToken"), 1u);
        EXPECT_EQ(options.config.count("CAFILE"), 0u);
    }
} // namespace
