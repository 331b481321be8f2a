/*
 * Parses the management console's JWT and policy-chunk replies with nlohmann::json and checks the
 * ids they carry before those ids reach headers, paths and file names. Chunk replies go through
 * findChunks, each element's id is then checked by isValidChunkId, and one bad element empties the
 * whole result; convertChunkIdMapToJson later merges the per-chunk settings texts that
 * convertChunksToChunkIdMap kept. Failures go to the shared "PxrUtils" logger, with received text
 * passed through the Redaction helpers, and text that fails to parse is kept out of the record.
 */
#include "Common/PXR/PxrUtils.h"

#include "Common/Logging/LoggingMacros.h"
#include "Common/NlohmannJsonHelpers/NlohmannJsonHelpers.h"
#include "Common/Redaction/DocumentRedaction.h"
#include "Common/UtilityImpl/StringUtils.h"
#include "Common/UtilityImpl/TimeUtils.h"

#include <limits>
#include <optional>

namespace PxrUtils
{
    namespace
    {
        using nlohmann::json;

        // The ERROR record of a received text that gave no JSON object. Text that does not parse
        // is never shown, nor the parser's message, which quotes it: its size and the error's
        // id and offset only.
        void logUnparsed(const std::string& text, const json::exception& e)
        {
            // True when the exception is not a parse error, e.g. a type error raised on text that
            // did parse; only then is the text shown, and only after redaction.
            const bool parsed = dynamic_cast<const json::parse_error*>(&e) == nullptr;
            LOGERROR(
                getPxrUtilsLogger(),
                "Could not parse json: " << (parsed ? Common::Redaction::redactReceivedText(text) : Common::Redaction::withheldText(text))
                                         << " with error: " << Common::Redaction::describeJsonError(e));
        }

        // The "chunks" member of a chunk reply, or nothing after an ERROR record.
        std::optional<json> findChunks(const std::string& body)
        {
            json document;
            try
            {
                // A parse failure goes through logUnparsed, so the body itself is withheld from
                // the record.
                document = json::parse(body);
            }
            catch (const json::exception& e)
            {
                logUnparsed(body, e);
                return std::nullopt;
            }
            // A body that parses but is an array, a scalar, or an object without "chunks" is
            // logged in redacted form and gives nothing.
            if (!document.is_object() || !document.contains("chunks"))
            {
                LOGERROR(getPxrUtilsLogger(), "Unable to find list of chunks in: " << Common::Redaction::redactReceivedText(body));
                return std::nullopt;
            }
            // Returned as a copy of the member; the callers iterate it.
            return document["chunks"];
        }

        void logElementError(const std::string& message, const json& element)
        {
            LOGERROR(
                getPxrUtilsLogger(),
                "Exception " << message << " encountered handling json: "
                             << Common::NlohmannJsonHelpers::dumpJsonReplace(Common::Redaction::redactDocument(element), 4));
        }

        bool checkChunkId(const std::string& id)
        {
            if (isValidChunkId(id))
            {
                return true;
            }
            // The id is written as a JSON string, so quotes and control characters in it appear
            // escaped in the record.
            LOGERROR(
                getPxrUtilsLogger(),
                "Chunk id " << Common::NlohmannJsonHelpers::dumpJsonReplace(json(id))
                            << " is not usable as a policy file name (allowed: letters, digits, '.', '_', '-'; not '.' or '..')");
            return false;
        }

        // "expires_in" as a signed 32-bit count of seconds, or the error text.
        Common::Result<std::int32_t, std::string> readExpiresIn(const json& document)
        {
            using Outcome = Common::Result<std::int32_t, std::string>;
            const auto found = document.find("expires_in");
            if (found == document.end())
            {
                // A reply without "expires_in" gets DefaultJwtLifetimeSeconds rather than an
                // error.
                return Outcome::success(DefaultJwtLifetimeSeconds);
            }
            const json& value = *found;
            constexpr auto lowest = std::numeric_limits<std::int32_t>::min();
            constexpr auto highest = std::numeric_limits<std::int32_t>::max();
            try
            {
                // Booleans are not numbers in nlohmann::json, so they are handled here: true gives
                // 1 and false gives 0.
                if (value.is_boolean())
                {
                    return Outcome::success(value.get<bool>() ? 1 : 0);
                }
                // Unsigned is tested first because nlohmann reports an unsigned value as an
                // integer too. Example: 3000000000 fails the bound below and falls through to the
                // out-of-range failure.
                if (value.is_number_unsigned())
                {
                    const auto number = value.get<std::uint64_t>();
                    if (number <= static_cast<std::uint64_t>(highest))
                    {
                        return Outcome::success(static_cast<std::int32_t>(number));
                    }
                }
                else if (value.is_number_integer())
                {
                    // Negative counts within range pass: -60 gives -60.
                    const auto number = value.get<std::int64_t>();
                    if (number >= lowest && number <= highest)
                    {
                        return Outcome::success(static_cast<std::int32_t>(number));
                    }
                }
                else if (value.is_number_float())
                {
                    // Truncated toward zero, as an integer conversion does.
                    const auto number = value.get<double>();
                    // The bounds lie one past each end, so any fraction that truncates into range
                    // passes: 2147483647.9 gives 2147483647 and -0.5 gives 0, while 2147483648.0
                    // is refused; NaN fails both tests and is refused too.
                    if (number > static_cast<double>(lowest) - 1.0 && number < static_cast<double>(highest) + 1.0)
                    {
                        return Outcome::success(static_cast<std::int32_t>(number));
                    }
                }
                else
                {
                    // Strings, null, arrays and objects end here.
                    return Outcome::failure("Expiry time of JWT not a number");
                }
            }
            catch (const std::exception& e)
            {
                // get throws on a value it cannot convert; its message is kept in the error text.
                return Outcome::failure(std::string("Problem parsing expiry time of JWT: ") + e.what());
            }
            // A value the 32-bit field cannot hold is refused rather than wrapped around.
            return Outcome::failure("Problem parsing expiry time of JWT: " + value.dump() + " is out of range");
        }
        // Appended to the identifier errors of parseJwtResponse, so the error names the allowed
        // characters without quoting the refused id.
        constexpr const char* SafeIdentifierRule = " (letters, digits, '.', '_', '-'; not '.' or '..')";

        // No control character and no blank: nothing that could end or split the Bearer header.
        bool isHeaderToken(const std::string& token)
        {
            // Which characters count as control characters is decided by StringUtils; the blank
            // test is done here.
            return !Common::StringUtils::holdsControlCharacter(token) && token.find(' ') == std::string::npos;
        }
    } // namespace

    log4cplus::Logger& getPxrUtilsLogger()
    {
        // Looked up once, on the first call, and shared by every function of this file.
        static log4cplus::Logger logger = Common::Logging::getLogger("PxrUtils");
        return logger;
    }

    bool isValidChunkId(const std::string& id)
    {
        // Chunk ids follow exactly the rule used for tenant and device ids.
        return isSafeIdentifier(id);
    }

    bool isSafeIdentifier(const std::string& id)
    {
        // Only these three texts are refused outright; "..." or ".hidden" go on to the character
        // test and pass it.
        if (id.empty() || id == "." || id == "..")
        {
            return false;
        }
        // Each byte is read as unsigned, so any byte above 127, e.g. part of a UTF-8 letter, fails
        // the test. Example: "policy_1.json" passes, while "a/b" and "a b" fail.
        for (const unsigned char c : id)
        {
            const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                 c == '.' || c == '_' || c == '-';
            if (!allowed)
            {
                return false;
            }
        }
        return true;
    }

    Common::Result<AuthenticationInfo, std::string> parseJwtResponse(const std::string& body)
    {
        using Outcome = Common::Result<AuthenticationInfo, std::string>;
        json document;
        try
        {
            document = json::parse(body);
        }
        catch (const json::exception& e)
        {
            // The body goes through withheldText, and describeJsonError stands in for the parser's
            // message, which could quote the body.
            return Outcome::failure(
                "Could not parse json: '" + Common::Redaction::withheldText(body) + "' with error: " + Common::Redaction::describeJsonError(e));
        }

        AuthenticationInfo info;
        try
        {
            // value throws a type error when a key holds a non-string, or when the document is not
            // an object at all, e.g. the body "[1]"; a missing key gives the empty text, which the
            // checks below catch.
            info.tenantId = document.value("tenant_id", std::string());
            info.deviceId = document.value("device_id", std::string());
            info.jwt = document.value("access_token", std::string());
        }
        catch (const json::exception& e)
        {
            return Outcome::failure(std::string("Invalid json value, ") + e.what());
        }
        // Emptiness is tested before the identifier rules, so an empty id reports "empty" rather
        // than the identifier error.
        if (info.tenantId.empty())
        {
            return Outcome::failure("Tenant ID empty");
        }
        if (info.deviceId.empty())
        {
            return Outcome::failure("Device ID empty");
        }
        if (info.jwt.empty())
        {
            return Outcome::failure("JWT empty");
        }
        // The ids become request headers and a path element of the policy requests, and the
        // token the Bearer header: nothing in them may end a header or a path segment.
        if (!isSafeIdentifier(info.tenantId))
        {
            return Outcome::failure("Tenant ID is not an identifier" + std::string(SafeIdentifierRule));
        }
        if (!isSafeIdentifier(info.deviceId))
        {
            return Outcome::failure("Device ID is not an identifier" + std::string(SafeIdentifierRule));
        }
        if (!isHeaderToken(info.jwt))
        {
            return Outcome::failure("JWT holds a control character or a blank");
        }

        // The sum below is formed in 64 bits, so now plus the largest 32-bit count cannot
        // overflow. Example: now 1000 and "expires_in" 3600 give expiresIn 3600 and expiry "4600".
        const std::int64_t now = Common::UtilityImpl::TimeUtils::getCurrTime();
        auto expiresIn = readExpiresIn(document);
        if (!expiresIn.isOk())
        {
            return Outcome::failure(expiresIn.error());
        }
        info.expiresIn = expiresIn.value();
        info.expiry = std::to_string(now + info.expiresIn);
        return Outcome::success(std::move(info));
    }

    std::vector<std::string> extractChunkIds(const std::string& body)
    {
        const auto chunks = findChunks(body);
        if (!chunks)
        {
            return {};
        }
        std::vector<std::string> ids;
        // The first element that lacks "chunkId", holds a non-string, or fails the id rule
        // discards all ids gathered so far.
        for (const auto& element : *chunks)
        {
            try
            {
                // at throws for a missing key and get for a non-string; both are JSON exceptions
                // and are caught below.
                ids.push_back(element.at("chunkId").get<std::string>());
            }
            catch (const json::exception& e)
            {
                logElementError(e.what(), element);
                return {};
            }
            if (!checkChunkId(ids.back()))
            {
                return {};
            }
        }
        return ids;
    }

    ChunkIdMap convertChunksToChunkIdMap(const std::string& body)
    {
        const auto chunks = findChunks(body);
        if (!chunks)
        {
            return {};
        }
        ChunkIdMap chunkMap;
        for (const auto& element : *chunks)
        {
            try
            {
                // at throws when "id" or "settings" is absent; settings of any JSON type are
                // accepted here and dumped compactly.
                const json& id = element.at("id");
                const std::string settings = element.at("settings").dump();
                const auto idText = id.get<std::string>();
                // The id is checked before it is stored or logged, so an unusable id empties the
                // whole map.
                if (!checkChunkId(idText))
                {
                    return {};
                }
                // emplace keeps the first entry of a repeated id: two elements with id "a" leave
                // only the first one's settings.
                chunkMap.emplace(idText, settings);
                // The settings text is redacted before the DEBUG record; the id has already passed
                // checkChunkId.
                LOGDEBUG(
                    getPxrUtilsLogger(),
                    "Received chunkId " << id.dump() << " with policy settings " << Common::Redaction::redactDocumentText(settings));
            }
            catch (const json::exception& e)
            {
                logElementError(e.what(), element);
                return {};
            }
        }
        return chunkMap;
    }

    json convertChunkIdMapToJson(const ChunkIdMap& chunks)
    {
        // Stays null until the first chunk that is an object, so an empty map, or one whose chunks
        // all fail, gives null, while a single chunk "{}" gives an empty object.
        json merged;
        for (const auto& [id, settingsText] : chunks)
        {
            try
            {
                // Each text is parsed again here; a failure skips only this chunk.
                const json settings = json::parse(settingsText);
                if (!settings.is_object())
                {
                    // The library's own type error names what went wrong.
                    json probe = json::object();
                    // update throws a type error for an argument that is not an object;
                    // logUnparsed then shows the redacted text, because that text did parse.
                    probe.update(settings);
                }
                if (merged.is_null())
                {
                    merged = json::object();
                }
                // Only top-level keys are replaced, each as a whole; nested objects are not
                // merged. Example: chunk "a" {"x":1,"y":{"p":1}} followed by chunk "b"
                // {"y":{"q":2}} gives {"x":1,"y":{"q":2}}.
                for (const auto& [key, value] : settings.items())
                {
                    merged[key] = value;
                }
            }
            catch (const json::exception& e)
            {
                // A chunk skipped here leaves the values merged from earlier chunks in place.
                logUnparsed(settingsText, e);
            }
        }
        return merged;
    }
} // namespace PxrUtils
