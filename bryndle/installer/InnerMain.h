#pragma once

namespace Installer
{
    // The installer: installer CREDENTIALS_FILE (TOKEN URL [options] | --deregister).
    // Reads the credentials file, checks that the console can be reached, registers and
    // obtains the JWT, fetches the installation policy and writes into the working directory
    // update_config.json, pxr.config, pxrPolicy.config and pxr_policy.config (owner-only), the
    // policy chunks into the policy directory. Exit codes: 0 done (a deregistration too),
    // 40 no credentials file given, 41 it cannot be opened, 42 it has no URL, 44 console
    // unreachable, 51 registration failed (or a proxy variable of the environment holds a
    // control character, or a file of the set could not be replaced), 52 JWT failed,
    // 53 update_config.json not written, 54 policy not fetched, 55 shipped certificate missing,
    // 56 own path unreadable, 58 Lumor tenant mismatch. Before anything else it removes what a
    // run killed while staging its files left beside them (OutputFileSet).
    int inner_main(int argc, char** argv);
} // namespace Installer
