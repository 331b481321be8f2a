// KovRequester::verifyKovResponse: the checks that bind a signed Kov answer to its body and
// to time.
#include "ZylDownloader/vesk3/JwtVerification.h"
#include "ZylDownloader/vesk3/KovRequester.h"
#include "ZylDownloader/vesk3/KovResponseVerificationException.h"

#include "Common/HttpRequests/TimeFormatException.h"
#include "Common/SslImpl/Digest.h"
#include "Common/UtilityImpl/TimeUtils.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace ZylDownloader::VESK3
{
    namespace
    {
        using nlohmann::json;
        using TimePoint = KovRequester::TimePoint;

        // The JWT's exp may be at most this far after iat. A span of exactly 2592000 seconds is
        // accepted, and one second more is refused.
        constexpr std::chrono::seconds LongestValidity{ 2592000 }; // 30 days

        // Every check in this file fails through here, so each failure reaches the caller as a
        // KovResponseVerificationException.
        [[noreturn]] void fail(const std::string& message)
        {
            throw KovResponseVerificationException(TARVEX_LOCATION, message);
        }

        std::string timeStamp(TimePoint time)
        {
            return Common::UtilityImpl::TimeUtils::MessageTimeStamp(time);
        }

        TimePoint readDate(const Common::HttpRequests::Headers& headers)
        {
            try
            {
                // The header map finds "Date" in any letter case, so "date" from the server also
                // matches.
                return KovRequester::parseHttpDateHeader(headers, "Date");
            }
            catch (const std::out_of_range&)
            {
                std::throw_with_nested(
                    KovResponseVerificationException(TARVEX_LOCATION, "KOV response does not have 'Date' header"));
            }
            catch (const Common::HttpRequests::TimeFormatException& e)
            {
                std::throw_with_nested(KovResponseVerificationException(
                    TARVEX_LOCATION, "KOV response has invalid 'Date' header: " + e.what_with_location()));
            }
        }

        const std::string& readSignature(const Common::HttpRequests::Headers& headers)
        {
            try
            {
                // The returned reference points into the response's headers, so it stays valid
                // only while that response exists.
                return headers.at("X-Content-Signature");
            }
            catch (const std::out_of_range&)
            {
                std::throw_with_nested(KovResponseVerificationException(
                    TARVEX_LOCATION, "KOV response does not have 'X-Content-Signature' header"));
            }
        }

        // The unsigned integer member `key` of the payload, if it has one.
        std::optional<std::uint64_t> unsignedField(const json& payload, const char* key)
        {
            const auto field = payload.find(key);
            // A negative, fractional or non-numeric value counts as absent, so a negative iat is
            // reported as missing.
            if (field == payload.end() || !field->is_number_unsigned())
            {
                return std::nullopt;
            }
            return field->get<std::uint64_t>();
        }

        // Seconds since the epoch as a clock time; a value beyond the clock's range is refused
        // rather than overflowing.
        TimePoint payloadTime(std::uint64_t seconds, const char* key)
        {
            // The largest whole number of seconds the clock's duration can hold. A larger value
            // would overflow when converted in the TimePoint constructor.
            constexpr auto latest = std::chrono::duration_cast<std::chrono::seconds>(TimePoint::duration::max()).count();
            if (seconds > static_cast<std::uint64_t>(latest))
            {
                fail(std::string("Malformed KOV response: '") + key + "' field out of range");
            }
            return TimePoint{ std::chrono::seconds{ static_cast<std::int64_t>(seconds) } };
        }

        void checkBody(const json& payload, const std::string& body)
        {
            const auto size = unsignedField(payload, "size");
            // A 120-byte body needs "size": 120. A missing size, a non-integer size or any other
            // number fails.
            if (!size || *size != body.size())
            {
                fail("Malformed KOV response: size mismatch (actual size: " + std::to_string(body.size()) + ")");
            }
            const std::string digest = Common::SslImpl::calculateDigest(Common::SslImpl::sha256, body);
            const auto stated = payload.find("sha256");
            // The stated hash must equal, character for character, the text calculateDigest
            // returns for the body, so a hash in another letter case or encoding fails.
            if (stated == payload.end() || !stated->is_string() || stated->get<std::string>() != digest)
            {
                fail("Malformed KOV response: sha256 mismatch (actual hash: " + digest + ")");
            }
        }

        // The checks run in a fixed order: presence of iat and exp, their range, their order,
        // their span, Date within [iat, exp] inclusive, and finally Date not earlier than the
        // previous accepted Date. A Date equal to previousDate passes.
        void checkValidity(const json& payload, TimePoint date, std::optional<TimePoint> previousDate)
        {
            const auto iatSeconds = unsignedField(payload, "iat");
            if (!iatSeconds)
            {
                fail("Malformed KOV response: missing 'iat' field");
            }
            const auto expSeconds = unsignedField(payload, "exp");
            if (!expSeconds)
            {
                fail("Malformed KOV response: missing 'exp' field");
            }
            const TimePoint iat = payloadTime(*iatSeconds, "iat");
            const TimePoint exp = payloadTime(*expSeconds, "exp");
            if (exp < iat)
            {
                fail("Malformed KOV response: 'iat' field greater than 'exp' field");
            }
            if (exp - iat > LongestValidity)
            {
                fail("Malformed KOV response: 'iat' field differs from 'exp' field by too much");
            }
            if (date < iat)
            {
                fail("Malformed KOV response: 'Date' header is earlier than 'iat' field: httpDate=" + timeStamp(date) +
                     ", iat=" + timeStamp(iat));
            }
            if (date > exp)
            {
                fail("Malformed KOV response: 'Date' header is later than 'exp' field: httpDate=" + timeStamp(date) +
                     ", exp=" + timeStamp(exp));
            }
            if (previousDate && date < *previousDate)
            {
                fail("Invalid KOV response: 'Date' header (" + timeStamp(date) + ") earlier than previous cached value (" +
                     timeStamp(*previousDate) + ")");
            }
        }
    } // namespace

    TimePoint KovRequester::verifyKovResponse(
        const ISignatureVerifierWrapper& signatureVerifier,
        const Common::HttpRequests::Response& response,
        std::optional<TimePoint> previousDate)
    {
        // Date is read before the signature, so a response with no valid Date fails without any
        // signature work.
        const TimePoint date = readDate(response.headers);
        const std::string& signature = readSignature(response.headers);
        // JwtVerificationException from here is not caught, so it reaches request with its own
        // prefix.
        const json payload = verifyAndLoadJwtPayload(signatureVerifier, signature);
        if (!payload.is_object())
        {
            fail("Malformed KOV response: size mismatch (actual size: " + std::to_string(response.body.size()) + ")");
        }
        // The body checks run before the time checks, so a body that does not match the signed
        // size or hash is reported even when the times are also wrong.
        checkBody(payload, response.body);
        checkValidity(payload, date, previousDate);
        return date;
    }
} // namespace ZylDownloader::VESK3
