/*
 * Dumps JSON with space indentation, keeping non-ASCII as UTF-8 rather than escapes and replacing
 * invalid bytes.
 */
#include "Common/NlohmannJsonHelpers/NlohmannJsonHelpers.h"

namespace Common::NlohmannJsonHelpers
{
    std::string dumpJsonReplace(const nlohmann::json& value, int indent)
    {
        return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
    }
} // namespace Common::NlohmannJsonHelpers
