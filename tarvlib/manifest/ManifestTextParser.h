#pragma once

#include "tarvlib/manifest/ManifestText.h"

#include <istream>

namespace tarvlib::manifest
{
    // Longest line a manifest may hold, without its line feed.
    constexpr std::size_t MaxManifestLineLength = 65535;

    // Splits a manifest into its signed text and signature records. Reads to the end of the
    // input or to the first failed read (a line over MaxManifestLineLength, a last line without
    // line feed) and leaves the stream's state for the caller to test. Throws
    // std::runtime_error "Manifest file parse error" or "Manifest file missing body".
    std::istream& ParseManifestText(std::istream& in, ManifestText& manifest);
    std::istream& operator>>(std::istream& in, ManifestText& manifest);

    // Reads one line of at most MaxManifestLineLength characters into `line`, without its line
    // feed. False when nothing could be read or the line is too long (the stream is then failed).
    bool ReadManifestLine(std::istream& in, std::string& buffer, std::string_view& line);
} // namespace tarvlib::manifest
