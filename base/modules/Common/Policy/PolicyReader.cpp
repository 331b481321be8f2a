#include "Common/Policy/PolicyReader.h"

#include "Common/Policy/PolicyLogger.h"
#include "Common/Redaction/DocumentRedaction.h"
#include "Common/UtilityImpl/StringUtils.h"

#include <cstring>

namespace Common::Policy
{
    const char* jsonTypeName(const nlohmann::json::value_t& kind)
    {
        using Kind = nlohmann::json::value_t;
        switch (kind)
        {
            case Kind::null:
                return "null";
            case Kind::object:
                return "object";
            case Kind::array:
                return "array";
            case Kind::string:
                return "string";
            case Kind::boolean:
                return "boolean";
            case Kind::number_integer:
            case Kind::number_unsigned:
            case Kind::number_float:
                return "number";
            case Kind::binary:
                return "binary";
            case Kind::discarded:
                return "discarded";
        }
        return "unknown type";
    }

    namespace
    {
        bool sameTypeName(const nlohmann::json::value_t& a, const nlohmann::json::value_t& b)
        {
            return std::strcmp(jsonTypeName(a), jsonTypeName(b)) == 0;
        }

        // The member at the dotted key, walked by reference: only the value found is copied.
        const nlohmann::json* findMember(const nlohmann::json& document, const std::string& key)
        {
            const nlohmann::json* current = &document;
            for (const auto& part : Common::StringUtils::splitString(key, "."))
            {
                if (!current->is_object())
                {
                    return nullptr;
                }
                const auto member = current->find(part);
                if (member == current->end())
                {
                    return nullptr;
                }
                current = &*member;
            }
            return current;
        }

        bool isEmptyValue(const nlohmann::json& value)
        {
            return value.is_null() || ((value.is_object() || value.is_array()) && value.empty());
        }
    } // namespace

    std::optional<nlohmann::json> extractValueFromPolicy(
        const Policy& policy,
        const std::string& key,
        const nlohmann::json::value_t& expectedKind)
    {
        const nlohmann::json* found = nullptr;
        try
        {
            found = findMember(policy.document, key);
        }
        catch (const nlohmann::json::out_of_range& e)
        {
            POLICY_TRACE(key << " not found in policy: " << e.what());
            return std::nullopt;
        }
        catch (const nlohmann::json::type_error& e)
        {
            POLICY_ERROR(key << " type error processing policy: " << e.what());
            return std::nullopt;
        }
        if (found == nullptr)
        {
            POLICY_DEBUG(key << " was not found in policy");
            return std::nullopt;
        }
        if (!sameTypeName(found->type(), expectedKind))
        {
            POLICY_ERROR(
                "Field \"" << key << "\" has value " << Common::Redaction::redactedDump(*found) << " of type "
                           << jsonTypeName(found->type()) << ", expected " << jsonTypeName(expectedKind));
            return std::nullopt;
        }
        return *found;
    }

    JsonValidationResult validateJsonKeys(
        const nlohmann::json& object,
        const std::map<std::string, nlohmann::json::value_t>& expectedKinds)
    {
        JsonValidation validation;
        for (const auto& [key, kind] : expectedKinds)
        {
            const auto member = object.is_object() ? object.find(key) : object.end();
            if (!object.is_object() || member == object.end())
            {
                validation.errors[key] = "Key not found in json";
            }
            else if (isEmptyValue(*member))
            {
                validation.errors[key] = "contains no value";
            }
            else if (!sameTypeName(kind, member->type()))
            {
                validation.errors[key] = std::string("value is not of type: ") + jsonTypeName(kind) +
                                         ", actual type: " + jsonTypeName(member->type());
            }
            else if (member->is_string() && member->get_ref<const std::string&>().empty())
            {
                validation.errors[key] = "value is an empty string";
            }
            else
            {
                validation.values[key] = *member;
            }
        }
        if (validation.errors.empty())
        {
            return JsonValidationResult::success(std::move(validation));
        }
        return JsonValidationResult::failure(std::move(validation));
    }

    JsonValidationResult validateJsonArrayEntries(const nlohmann::json& object, const std::vector<JsonKeySpec>& keys)
    {
        std::map<std::string, nlohmann::json::value_t> required;
        std::map<std::string, nlohmann::json::value_t> optional;
        for (const auto& spec : keys)
        {
            (spec.optional ? optional : required).emplace(spec.key, spec.type);
        }

        auto requiredCheck = validateJsonKeys(object, required);
        if (requiredCheck.isErr())
        {
            return requiredCheck;
        }
        JsonValidation merged = std::move(requiredCheck).value();
        auto optionalCheck = validateJsonKeys(object, optional);
        const bool optionalFailed = optionalCheck.isErr();
        JsonValidation optionalOutcome = takeValidation(std::move(optionalCheck));
        merged.values.merge(optionalOutcome.values);
        if (optionalFailed)
        {
            merged.errors = std::move(optionalOutcome.errors);
        }
        return JsonValidationResult::success(std::move(merged));
    }

    JsonValidation takeValidation(JsonValidationResult result)
    {
        if (result.isOk())
        {
            return std::move(result).value();
        }
        return result.error();
    }

    std::string validationError(const JsonValidation& validation, const std::string& key)
    {
        const auto error = validation.errors.find(key);
        return error == validation.errors.end() ? std::string() : error->second;
    }
} // namespace Common::Policy
