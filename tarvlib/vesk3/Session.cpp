/*
 * Builds a Session: trustDirs is declared first, so both trust stores load from the member the
 * directories were moved into.
 */
#include "tarvlib/vesk3/Session.h"

namespace tarvlib::vesk3
{
    Session::Session(std::vector<std::filesystem::path> directories)
        : trustDirs(std::move(directories)), trustStore(trustDirs, 1), storedTrustStore(trustDirs, 0)
    {
    }

    Session::~Session() = default;
} // namespace tarvlib::vesk3
