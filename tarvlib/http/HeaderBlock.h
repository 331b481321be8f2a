#pragma once

#include <optional>
#include <string>

namespace tarvlib::http
{
    // Finds the first line "<name>:<white space><value>" of a response header block. The name
    // is matched without regard to letter case (HTTP/2 delivers names in lower case); the value
    // loses its leading white space and its line ending.
    std::optional<std::string> FindHeaderValue(const std::string& headerBlock, const std::string& name);
} // namespace tarvlib::http
