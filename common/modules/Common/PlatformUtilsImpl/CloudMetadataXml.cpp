/*
 * Builds the cloud XML fragments. parseStrict parses a JSON answer without throwing, stringMembers
 * pulls the listed members in list order on an all-or-nothing basis, and fragment writes each
 * value as an escaped child inside the outer element. Element names come from fixed literals and
 * are written unescaped; only values are escaped. A failed parse yields a discarded json value,
 * which is not an object, so it ends as "".
 */
#include "Common/PlatformUtilsImpl/CloudMetadataXml.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace Common::PlatformUtilsImpl
{
    namespace
    {
        // (element, value) in document order.
        using Children = std::vector<std::pair<std::string, std::string>>;
        // (element, JSON member) in document order.
        using MemberMap = std::vector<std::pair<std::string, std::string>>;

        std::string escapeCharacterData(const std::string& value)
        {
            std::string escaped;
            // Reserving the input's size covers the common case where nothing needs escaping.
            escaped.reserve(value.size());
            for (const char c : value)
            {
                switch (c)
                {
                    case '&': escaped += "&amp;"; break;
                    case '<': escaped += "&lt;"; break;
                    case '>': escaped += "&gt;"; break;
                    // XML has no form for the other C0 controls, not even a character
                    // reference: one in an answer would make the whole status document
                    // malformed, so they are left out.
                    case '\t':
                    case '\n':
                    case '\r': escaped += c; break;
                    default:
                        // The cast matters: where char is signed, UTF-8 bytes 0x80 to 0xFF would
                        // compare as negative and be dropped. Example: "a\x01b" becomes "ab".
                        if (static_cast<unsigned char>(c) >= 0x20)
                        {
                            escaped += c;
                        }
                }
            }
            return escaped;
        }

        // Example: fragment("google", {{"id", "a<b"}}) gives "<google><id>a&lt;b</id></google>".
        std::string fragment(const std::string& outer, const Children& children)
        {
            std::string xml = "<" + outer + ">";
            for (const auto& [element, value] : children)
            {
                xml += "<" + element + ">" + escapeCharacterData(value) + "</" + element + ">";
            }
            return xml + "</" + outer + ">";
        }

        // The members' string values under their element names; nothing when one is missing
        // or not a string.
        std::optional<Children> stringMembers(const nlohmann::json& object, const MemberMap& members)
        {
            // This also covers the discarded value that parseStrict returns for text that is not
            // JSON.
            if (!object.is_object())
            {
                return std::nullopt;
            }
            Children children;
            for (const auto& [element, member] : members)
            {
                const auto found = object.find(member);
                // A member that is present but not a string, for example a numeric accountId,
                // voids the whole fragment.
                if (found == object.end() || !found->is_string())
                {
                    return std::nullopt;
                }
                // get returns the decoded JSON string; XML escaping happens later, in fragment.
                children.emplace_back(element, found->get<std::string>());
            }
            return children;
        }

        nlohmann::json parseStrict(const std::string& body)
        {
            // With allow_exceptions false a parse error returns a discarded value instead of
            // throwing; with ignore_comments false, JSON that contains comments is rejected.
            return nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
        }

        std::string jsonFragment(const std::string& outer, const nlohmann::json& object, const MemberMap& members)
        {
            const auto children = stringMembers(object, members);
            // Any missing member gives "", never a fragment with some children left out.
            return children ? fragment(outer, *children) : "";
        }
    } // namespace

    std::string awsMetadataToXml(const std::string& identityDocument)
    {
        return jsonFragment(
            "aws",
            parseStrict(identityDocument),
            { { "region", "region" }, { "accountId", "accountId" }, { "instanceId", "instanceId" } });
    }

    std::string googleMetadataToXml(const std::string& hostname, const std::string& id, const std::string& zone)
    {
        // The Google answers are plain texts, not JSON, so a fragment is always produced, even
        // when the values are empty.
        return fragment("google", { { "hostname", hostname }, { "id", id }, { "zone", zone } });
    }

    std::string oracleMetadataToXml(const std::string& instanceDocument)
    {
        // Pairs are (element, member), so the Oracle "id" member lands in <instanceId>; children
        // keep this list's order.
        return jsonFragment(
            "oracle",
            parseStrict(instanceDocument),
            { { "region", "region" },
              { "availabilityDomain", "availabilityDomain" },
              { "compartmentId", "compartmentId" },
              { "displayName", "displayName" },
              { "hostname", "hostname" },
              { "state", "state" },
              { "instanceId", "id" } });
    }

    std::string azureMetadataToXml(const std::string& instanceDocument)
    {
        const auto document = parseStrict(instanceDocument);
        // document is const, and nlohmann's const operator[] must not be used with a missing key,
        // so the key's presence is checked first.
        if (!document.is_object() || !document.contains("compute"))
        {
            return "";
        }
        return jsonFragment(
            "azure",
            document["compute"],
            { { "vmId", "vmId" },
              { "vmName", "name" },
              { "resourceGroupName", "resourceGroupName" },
              { "subscriptionId", "subscriptionId" } });
    }

    bool isValidGoogleId(const std::string& id)
    {
        // The acceptance of the pattern [a-zA-Z\-0-9]+ over the whole text, checked by hand.
        const auto allowed = [](char c) {
            // Explicit ASCII ranges: "abc-123" passes, while "abc_123" and non-ASCII letters fail.
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        };
        // A text of 101 characters fails even when every character is allowed.
        return !id.empty() && id.size() <= 100 && std::all_of(id.begin(), id.end(), allowed);
    }
} // namespace Common::PlatformUtilsImpl
