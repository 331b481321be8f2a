#pragma once

#include "tarvlib/manifest/ManifestEntry.h"

#include <istream>
#include <vector>

namespace tarvlib::manifest
{
    // Reads the entry lines of a signed manifest text, with the digest lines that follow each
    // entry. On success the stream ends with only its end-of-file flag set and `entries` holds
    // what was read; on bad syntax the stream is failed and `entries` is left unchanged.
    std::istream& ParseManifestEntries(std::istream& in, std::vector<ManifestEntry>& entries);
    std::istream& operator>>(std::istream& in, std::vector<ManifestEntry>& entries);
} // namespace tarvlib::manifest
