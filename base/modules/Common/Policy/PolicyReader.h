#pragma once

#include "Common/Policy/Policy.h"
#include "Common/Result/Result.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Common::Policy
{
    // Name of a JSON value kind: "null", "object", "array", "string", "boolean", "number" (all
    // three number kinds), "binary", "discarded", else "unknown type". Every type check of the
    // policy code compares these names, so an integer, an unsigned and a floating-point value
    // all pass as a number.
    const char* jsonTypeName(const nlohmann::json::value_t& kind);

    // A copy of the value at a dotted key ("updating_fixedVersion.name" is member "name" of the
    // object "updating_fixedVersion"), or nothing when a part of the path is missing (DEBUG) or
    // the value's type name differs from the expected one (ERROR, with a masked copy of the
    // value). Member names are matched whole and case-sensitively.
    std::optional<nlohmann::json> extractValueFromPolicy(
        const Policy& policy,
        const std::string& key,
        const nlohmann::json::value_t& expectedKind);

    // One member expected in a policy object.
    struct JsonKeySpec
    {
        bool optional = false;
        nlohmann::json::value_t type = nlohmann::json::value_t::null;
        std::string key;
    };

    // Outcome of an object check: the members that passed, and a text per member that did not.
    struct JsonValidation
    {
        std::map<std::string, nlohmann::json> values;
        std::map<std::string, std::string> errors;
    };

    using JsonValidationResult = Common::Result<JsonValidation, JsonValidation>;

    // Checks members of an object, every one required. A member fails when it is missing
    // ("Key not found in json", also for every key when the value is not an object), null or an
    // empty object or array ("contains no value"), of another type ("value is not of type: X,
    // actual type: Y") or the empty string ("value is an empty string"). Ok when none failed;
    // either way the result carries values and errors. Does not log.
    JsonValidationResult validateJsonKeys(
        const nlohmann::json& object,
        const std::map<std::string, nlohmann::json::value_t>& expectedKinds);

    // Checks required and optional members of one object (the first spec of a key counts). A
    // failing required member makes an error result carrying the required check unchanged, and
    // the optional members are not looked at. Otherwise the result is ok with the required and
    // the accepted optional values; errors then hold the texts of the optional members that
    // were not accepted.
    JsonValidationResult validateJsonArrayEntries(const nlohmann::json& object, const std::vector<JsonKeySpec>& keys);

    // The validation record of a result, whether it is ok or not.
    JsonValidation takeValidation(JsonValidationResult result);

    // The check's text for a key, or the empty text when it has none.
    std::string validationError(const JsonValidation& validation, const std::string& key);
} // namespace Common::Policy
