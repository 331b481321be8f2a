#pragma once

#include "tarvlib/crypto/TrustStore.h"
#include "tarvlib/vesk3/Suite.h"
#include "tarvlib/vesk3/Supplement.h"

#include <filesystem>

namespace tarvlib::vesk3
{
    // Read a stored suite or supplement file, verify its signatures against the trust store
    // and parse its body. The suite's `filename` stays empty for the caller to fill.
    Suite LoadSuiteFile(const std::filesystem::path& path, const tarvlib::crypto::TrustStore& trustStore);
    Supplement LoadSupplementFile(const std::filesystem::path& path, const tarvlib::crypto::TrustStore& trustStore);
} // namespace tarvlib::vesk3
