#pragma once

#include "pxr/ConfigOptions/ConfigOptions.h"

#include <string>
#include <vector>

namespace OndraRegistration
{
    // The registration driver: parses the registration arguments, removes stale policy files,
    // then either deregisters (an empty record comes back) or completes the options from the
    // installed configuration (products, customer token, pxrCert = certificatePath), registers
    // and obtains the JWT (up to 5 tries, 5 s apart). Throws Common::Exceptions::IException
    // ("Failed to process command line options", "FAILED registration",
    // "UNAUTHORIZED registration", "FAILED jwt", "UNAUTHORIZED jwt") or
    // ILumorTenantIdMismatchException.
    ConfigOptions innerOndraRegistration(const std::vector<std::string>& arguments, const std::string& certificatePath);

    // Builds the platform object, requester, agent adapter and connection, registers, and
    // obtains the JWT. Returns a copy of the completed options.
    ConfigOptions registerAndObtainPxrOptions(ConfigOptions& options);
} // namespace OndraRegistration
