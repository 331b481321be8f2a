#pragma once

namespace OndraRegistration
{
    // Marks the installed endpoint for re-registration: the installed pxr.config gets the
    // identity "reregister" and an empty password, then removeExistingConfiguration.
    // When pxr.config cannot be written: an ERROR line, Common::Exceptions::IException
    // "FAILED deregistration", and the existing configuration is left as it was. Throws
    // Common::Exceptions::IException also as removeExistingConfiguration says.
    void deregisterFromOndra();

    // Empties the configuration directory of the existing registration and removes the
    // host-name override file. A file-system failure becomes a Common::Exceptions::IException
    // "Failed to remove existing configuration while deregistering: ..." with the cause nested.
    void removeExistingConfiguration();

    // Removes, when present, the installed policy configuration file and the policy options
    // of an earlier installation, so that nothing of an earlier registration is picked up.
    void removeStalePolicyFiles();
} // namespace OndraRegistration
