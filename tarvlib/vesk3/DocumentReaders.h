#pragma once

#include "tarvlib/vesk3/PackageRef.h"
#include "tarvlib/vesk3/Suite.h"
#include "tarvlib/vesk3/Supplement.h"

#include <pugixml.hpp>

#include <chrono>
#include <string>

namespace tarvlib::vesk3
{
    // Readers of the XML bodies of suite and supplement files. They fill only what the document
    // says and throw std::runtime_error (or the std::stoull errors for a bad `size`) on failure.
    Suite ParseSuite(const std::string& body);
    Supplement ParseSupplement(const std::string& body);
    void ParsePackageRef(const pugi::xml_node& element, PackageRef& ref);

    // ISO 8601 UTC "YYYY-MM-DDTHH:MM:SS[.f{1,9}]Z", cut to whole seconds; "Invalid timestamp"
    // otherwise.
    std::chrono::time_point<std::chrono::system_clock, std::chrono::seconds> ParseTimestamp(const std::string& text);
} // namespace tarvlib::vesk3
