// Answers of the update (Kov) service. The signed-answer check refuses an answer only with
// KovResponseVerificationException or JwtVerificationException and, when it accepts one, gives
// the answer's Date; the body reader refuses only with KovResponseParseException.
//
// Input: header lines "Name: value", an empty line, then the body. Two headers steer the
// target and are not passed on: "X-Fuzz-Verifier: any" accepts every signature (so that the
// checks behind it are reached), and "X-Fuzz-Previous-Date: <seconds>" sets the previous
// answer's Date. Otherwise signatures must chain to the root below, made for fuzzing only
// (make_kov_seeds.py signs the seeds with it).
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzEnvironment.h"

#include "ZylDownloader/vesk3/JwtVerificationException.h"
#include "ZylDownloader/vesk3/KovRequester.h"
#include "ZylDownloader/vesk3/KovResponseParseException.h"
#include "ZylDownloader/vesk3/KovResponseVerificationException.h"

#include "Common/HttpRequests/TimeFormatException.h"
#include "tarvlib/crypto/VerifySignatures.h"

#include <charconv>

namespace
{
    using namespace ZylDownloader;
    using ZylDownloader::VESK3::KovRequester;

    constexpr const char* FuzzRoot = R"(-----BEGIN CERTIFICATE-----
MIIC2zCCAcOgAwIBAgIULfZHupxw9RHiYV2AupmI+Mx6fJwwDQYJKoZIhvcNAQEL
BQAwFDESMBAGA1UEAwwJZnV6eiByb290MCAXDTIwMDEwMTAwMDAwMFoYDzIxMjAw
MTAxMDAwMDAwWjAUMRIwEAYDVQQDDAlmdXp6IHJvb3QwggEiMA0GCSqGSIb3DQEB
AQUAA4IBDwAwggEKAoIBAQCsuICr56rX5hxzBq2c3JbMIY3y1ZlwV/EEaX26iRLU
LTPeNqks03/svR9KEhM0BjSeKEX2/hcFeZlvHfrDcOjclf2tbqOjWByx+ujKA0av
quRWJa0Z2wXBq/OcyaEeTAtPZDtFou6ditcjJM9Ajl0zz8JDu5Qx0hM6X6iqOQDZ
cry7nEBbE2Xzsav5PDcrVM7k/RoqGHMlN459KNbzpec9Nhjp1099HHkKumi15xzA
76xDvHfob4ldn7si24wmg+/h5ERD7dOPLbX3nJOV7jW4uYUeu4BG8+6l3wGV+94q
ZxmOBzS691+BZzTj2ebtODwj6nuHQFDsJl0HOvx+6bo/AgMBAAGjIzAhMA8GA1Ud
EwEB/wQFMAMBAf8wDgYDVR0PAQH/BAQDAgEGMA0GCSqGSIb3DQEBCwUAA4IBAQAe
GuSkpr9QHAfgTfXNLAwT7qwwoLp7zGjQMy+gLavPRHf2arLg4GjE9TGON41hCe2q
qosM/c3kXwHiPsYFxjB5/+HqfkWAqRUVpbz8Akw3qQkHzeKtZJHhWT04TDlsIJui
Es2f+UGIZ4EvnShChPNPWoo6ERxONX10Pb11ToMALyyKKuVomWqcdcbOiivsUS7T
YPG83E8Kxob9HtZP5nogR8Z/CykP8CiLZYvajRwQChMf3tYfWCR2G/N3l4rRSav3
8GaE+dGRo/71YxegT1PUghGAtLna+Yk+Z8nbRrFwnbfUVegrbb1ZUNbs0LHlwTL2
Cv6SQLhjMuXniOr+GDAq
-----END CERTIFICATE-----
)";

    // Verifies against the fuzzing root, with validity dates ignored so that runs never
    // depend on the clock; or accepts anything.
    class FuzzVerifier : public ISignatureVerifierWrapper
    {
    public:
        explicit FuzzVerifier(bool acceptAny) : acceptAny_(acceptAny)
        {
            store_.entries.push_back({ FuzzRoot });
            store_.checkTime = 0;
        }

        void verify(const SignedContent& signedContent, int algorithmMask) const override
        {
            verifyContent(signedContent.content, signedContent.records, algorithmMask);
        }

        void verifyContent(
            std::string_view content,
            const std::vector<tarvlib::crypto::SignatureRecord>& records,
            int algorithmMask) const override
        {
            if (!acceptAny_)
            {
                tarvlib::crypto::VerifySignatures(store_, content, records, algorithmMask);
            }
        }

        const tarvlib::crypto::TrustStore& certificateStore() const override { return store_; }

    private:
        bool acceptAny_;
        tarvlib::crypto::TrustStore store_;
    };

    // The clock counts nanoseconds: later seconds do not fit it.
    constexpr std::int64_t LatestSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(KovRequester::TimePoint::duration::max()).count();

    struct FuzzAnswer
    {
        Common::HttpRequests::Response response;
        bool acceptAnySignature = false;
        std::optional<KovRequester::TimePoint> previousDate;
    };

    std::string_view trimmed(std::string_view text)
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        {
            text.remove_prefix(1);
        }
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        {
            text.remove_suffix(1);
        }
        return text;
    }

    FuzzAnswer readAnswer(std::string_view input)
    {
        FuzzAnswer answer;
        answer.response.errorCode = 0;
        answer.response.status = 200;
        while (!input.empty())
        {
            const auto end = input.find('\n');
            const auto line = input.substr(0, end);
            input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
            if (trimmed(line).empty())
            {
                break;
            }
            const auto colon = line.find(':');
            if (colon == std::string_view::npos)
            {
                continue;
            }
            const std::string name(trimmed(line.substr(0, colon)));
            const std::string value(trimmed(line.substr(colon + 1)));
            const Common::CaseInsensitiveString key(name);
            if (key == Common::CaseInsensitiveString("X-Fuzz-Verifier"))
            {
                answer.acceptAnySignature = value == "any";
            }
            else if (key == Common::CaseInsensitiveString("X-Fuzz-Previous-Date"))
            {
                std::int64_t seconds = 0;
                const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
                if (error == std::errc() && seconds >= 0 && seconds <= LatestSeconds)
                {
                    answer.previousDate = KovRequester::TimePoint{ std::chrono::seconds{ seconds } };
                }
            }
            else
            {
                answer.response.headers[key] = value;
            }
        }
        answer.response.body = std::string(input);
        return answer;
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    FuzzSupport::discardLogRecords();
    const FuzzAnswer answer = readAnswer(FuzzSupport::asText(data, size));

    try
    {
        VESK3::KovData kovData;
        KovRequester::parseKOVResponse(answer.response.body, kovData);
    }
    catch (const KovResponseParseException&)
    {
    }

    const FuzzVerifier verifier(answer.acceptAnySignature);
    KovRequester::TimePoint date;
    try
    {
        date = KovRequester::verifyKovResponse(verifier, answer.response, answer.previousDate);
    }
    catch (const KovResponseVerificationException&)
    {
        return 0;
    }
    catch (const JwtVerificationException&)
    {
        return 0;
    }
    FUZZ_CHECK(date == KovRequester::parseHttpDateHeader(answer.response.headers, "Date"));
    FUZZ_CHECK(!answer.previousDate || date >= *answer.previousDate);
    return 0;
}
