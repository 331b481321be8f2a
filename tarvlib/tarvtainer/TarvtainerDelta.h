#pragma once

#include "tarvlib/tarvtainer/SectionCompression.h"
#include "tarvlib/tarvtainer/Tarvtainer.h"

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace tarvlib::zip
{
    class ZipReader;
}

namespace tarvlib::vesk3::delta
{
    // Rebuilds a container from the old container and a container delta: a zip holding
    // "delta.xml" and the data entries it names. The XML's document element
    // <tarvtainer-delta uniq="32 hex digits"> lists the new sections in order, each a
    // copy-section (old-name), emit-section (src: a zip entry with the plain bytes) or
    // patch-section (old-name, patch: a BSDIFF40 zip entry), with its encoded-size, compress,
    // checksum and encrypt (optionally with a wrapped key) children. Every new section is
    // re-encoded and must come out exactly encoded-size bytes long. `name` prefixes messages.
    std::string ApplyTarvtainerDelta(std::string_view oldContainer, std::string_view patch, const std::string& name);

    // The plain bytes of the section that one instruction element describes.
    std::string ApplySectionInstruction(
        const Tarvtainer& oldContainer, tarvlib::zip::ZipReader& patch, const pugi::xml_node& instruction, const std::string& name);

    // The section's compression from its first <compress> child; the four deflate parameters
    // are read (as std::stoi reads them) only for the "COZL" tag.
    SectionCompression ReadCompression(const pugi::xml_node& section);
} // namespace tarvlib::vesk3::delta
