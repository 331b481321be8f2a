/*
 * Verifies a compact JWT and returns its payload as JSON. The token is split into three parts and
 * the header is decoded, parsed and checked for type, algorithm and certificate chain. Its
 * signature and x5c certificates are packed into a SignatureRecord and passed with the exact
 * "header.payload" text to the verifier. The payload is decoded and parsed only after verify
 * returns. The public wrapper turns JSON and runtime errors into a JwtVerificationException that
 * nests the original.
 */
#include "ZylDownloader/vesk3/JwtVerification.h"

#include "ZylDownloader/vesk3/JwtVerificationException.h"
#include "ZylDownloader/vesk3/Vesk3Logger.h"

#include "Common/Logging/LoggingMacros.h"
#include "Common/UtilityImpl/StringUtils.h"
#include "tarvlib/crypto/Base64.h"
#include "tarvlib/crypto/DigestAlgorithm.h"
#include "tarvlib/vesk3/SignedFile.h"

#include <stdexcept>

namespace ZylDownloader
{
    namespace
    {
        using nlohmann::json;

        // A header that is not an object, lacks the field, holds a non-string or a different
        // string yields false, so each case reaches the same rejection in checkHeader.
        bool hasStringField(const json& header, const char* name, const std::string& expected)
        {
            if (!header.is_object())
            {
                return false;
            }
            const auto field = header.find(name);
            return field != header.end() && field->is_string() && field->get<std::string>() == expected;
        }

        // Checks run in the order typ, alg, x5c, so a header wrong in several fields reports only
        // the first failure; the decoded header text goes into each message.
        void checkHeader(const json& header, const std::string& headerText)
        {
            if (!hasStringField(header, "typ", "JWT"))
            {
                throw std::runtime_error("Invalid JWT header: bad 'typ' field, header: " + headerText);
            }
            if (!hasStringField(header, "alg", "RS384"))
            {
                throw std::runtime_error("Invalid JWT header: bad 'alg' field, header: " + headerText);
            }
            const auto chain = header.find("x5c");
            if (chain == header.end() || !chain->is_array())
            {
                throw std::runtime_error("Invalid JWT header: bad 'x5c' field, header: " + headerText);
            }
        }

        // The signing certificate and its intermediates, as PEM, from the "x5c" array.
        void addCertificates(const json& chain, tarvlib::crypto::SignatureRecord& record)
        {
            // The first array element becomes the signing certificate and any later ones become
            // intermediates in array order.
            bool first = true;
            for (const auto& element : chain)
            {
                // A non-string element makes get throw a JSON type error, which the public wrapper
                // nests. The elements are decoded as standard base64, not the URL-safe form used
                // for the three token parts.
                const std::string der = quelib::base64::Decode(element.get<std::string>(), quelib::base64::Lenient);
                std::string pem = tarvlib::vesk3::DerToPem(der.size(), der.data());
                if (first)
                {
                    record.certificate = std::move(pem);
                    first = false;
                }
                else
                {
                    record.intermediates.push_back(std::move(pem));
                }
            }
        }

        json verifyAndLoad(const ISignatureVerifierWrapper& verifier, const std::string& jwt)
        {
            const auto parts = Common::StringUtils::splitString(jwt, ".");
            // A token with one dot splits into 2 parts and one with three dots into 4, and both
            // are refused here.
            if (parts.size() != 3)
            {
                throw std::runtime_error("JWT does not consist of three parts, parts found: " + std::to_string(parts.size()));
            }

            const std::string headerText = quelib::base64::DecodeUrlSafe(parts[0], quelib::base64::Lenient);
            LOGDEBUG(getZylDownloaderVesk3Logger(), "JWT header: " << headerText);
            const json header = json::parse(headerText);
            checkHeader(header, headerText);

            tarvlib::crypto::SignatureRecord record;
            record.algorithm = tarvlib::crypto::Sha384;
            // The third part is URL-safe base64, and it is re-encoded as standard base64 text for
            // the record.
            record.signature = tarvlib::crypto::Base64Encode(quelib::base64::DecodeUrlSafe(parts[2], quelib::base64::Lenient));
            LOGDEBUG(getZylDownloaderVesk3Logger(), "JWT signature: " << record.signature);
            addCertificates(header.at("x5c"), record);

            // The signature covers the first two parts exactly as they were received.
            SignedContent signedInput{ parts[0] + "." + parts[1], { std::move(record) } };
            // The payload is decoded and parsed only after this call returns, so unverified
            // payload text never reaches the caller.
            verifier.verify(signedInput, tarvlib::crypto::Sha384);

            const std::string payloadText = quelib::base64::DecodeUrlSafe(parts[1], quelib::base64::Lenient);
            LOGDEBUG(getZylDownloaderVesk3Logger(), "JWT payload: " << payloadText);
            return json::parse(payloadText);
        }
    } // namespace

    // Two handlers are needed because nlohmann JSON exceptions derive from std::exception and not
    // from std::runtime_error. Any other exception type passes through unchanged.
    json verifyAndLoadJwtPayload(const ISignatureVerifierWrapper& verifier, const std::string& jwt)
    {
        try
        {
            return verifyAndLoad(verifier, jwt);
        }
        catch (const json::exception& e)
        {
            std::throw_with_nested(JwtVerificationException(TARVEX_LOCATION, e.what()));
        }
        catch (const std::runtime_error& e)
        {
            std::throw_with_nested(JwtVerificationException(TARVEX_LOCATION, e.what()));
        }
    }
} // namespace ZylDownloader
