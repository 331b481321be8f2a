#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace Common::NlohmannJsonHelpers
{
    // The JSON text of value, indented by indent spaces (-1: one line). Text that is not
    // valid UTF-8 is written with U+FFFD in place of the bad bytes instead of throwing, so
    // that logging a received document never fails.
    std::string dumpJsonReplace(const nlohmann::json& value, int indent = -1);
} // namespace Common::NlohmannJsonHelpers
