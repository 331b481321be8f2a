#pragma once

#include "ZylDownloader/vesk3/IKovRequester.h"
#include "ZylDownloader/vesk3/ISignatureVerifierWrapper.h"

#include "Common/HttpRequests/IHttpRequester.h"

#include <memory>
#include <string>

namespace ZylDownloader::VESK3
{
    // Sends one POST to <baseUrl>/v3/<tenant>/<device> and accepts the answer only after the
    // signed-answer checks (verifyKovResponse). Failures are classified in the KovResponse:
    // `error` set means a definitive refusal (HTTP 4xx, a fixed-version code, a failed check,
    // a request that could not be built), `error` clear a connection problem (HTTP 5xx,
    // connection failures, other service codes). Keeps no state between requests.
    class KovRequester : public IKovRequester
    {
    public:
        KovRequester(
            std::shared_ptr<Common::HttpRequests::IHttpRequester> httpRequester,
            std::shared_ptr<ISignatureVerifierWrapper> signatureVerifier);

        KovResponse request(
            const KOVRequestParameters& parameters,
            std::optional<TimePoint> previousDate,
            std::optional<TimePoint>& responseDate) override;

        // Compact JSON with keys in byte order; throws a JSON error for text that is not UTF-8.
        static std::string buildKovRequestBody(const KOVRequestParameters& parameters);

        // Fills `data` from an answer body; a body that is JSON but not an object leaves it
        // empty. Throws KovResponseParseException.
        static void parseKOVResponse(const std::string& body, KovData& data);

        // The header (name in any letter case) as an IMF-fixdate in UTC. Throws std::out_of_range
        // when the header is missing and Common::HttpRequests::TimeFormatException when it does
        // not parse or lies outside the clock's range.
        static TimePoint parseHttpDateHeader(const Common::HttpRequests::Headers& headers, const std::string& name);

        // Records in "kov_comms_check.ini" how the service was reached; the user part of a proxy
        // URL is not written. A file-system failure is logged and ignored.
        static void writeToIni(bool usedProxy, bool usedMessageRelay, const std::string& url);

        // Checks an HTTP 200 answer: its Date, its X-Content-Signature JWT (verifyAndLoadJwtPayload),
        // the size and SHA-256 of the body the JWT states, the JWT's validity window (at most 30
        // days) around Date, and that Date is not earlier than previousDate. Returns Date.
        // Throws KovResponseVerificationException; JwtVerificationException passes unchanged.
        static TimePoint verifyKovResponse(
            const ISignatureVerifierWrapper& signatureVerifier,
            const Common::HttpRequests::Response& response,
            std::optional<TimePoint> previousDate);

    private:
        void classifyHttpResponse(
            const Common::HttpRequests::Response& httpResponse,
            std::optional<TimePoint> previousDate,
            std::optional<TimePoint>& responseDate,
            KovResponse& result) const;

        std::shared_ptr<Common::HttpRequests::IHttpRequester> httpRequester_;
        std::shared_ptr<ISignatureVerifierWrapper> signatureVerifier_;
    };
} // namespace ZylDownloader::VESK3
