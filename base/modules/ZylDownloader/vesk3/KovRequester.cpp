/*
 * Builds a Kov request from KOVRequestParameters, posts it through the injected HTTP requester,
 * and sorts the outcome into a KovResponse. request validates the body and endpoint identifiers
 * before any network use, then fills a RequestConfig with the URL, proxy, bearer token, body and
 * limits. classifyHttpResponse handles the reply. A 200 answer must pass verifyKovResponse before
 * parseKOVResponse reads it, and responseDate is set only after both succeed. Exceptions thrown
 * anywhere in the request become an error=true description. The comms-check ini is written while
 * the proxy is applied.
 */
#include "ZylDownloader/vesk3/KovRequester.h"

#include "ZylDownloader/vesk3/EndpointIdentifier.h"
#include "ZylDownloader/vesk3/JwtVerificationException.h"
#include "ZylDownloader/vesk3/KovResponseParseException.h"
#include "ZylDownloader/vesk3/KovResponseVerificationException.h"
#include "ZylDownloader/vesk3/Vesk3Logger.h"

#include "Common/FileSystem/IFileSystemException.h"
#include "Common/HttpRequests/TimeFormatException.h"
#include "Common/Logging/LoggingMacros.h"
#include "Common/Redaction/UrlRedaction.h"
#include "Common/UpdateUtilities/CommsCheckIni.h"
#include "Common/UtilityImpl/StringUtilsExtra.h"
#include "tarvlib/base/TimeConvert.h"

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include <iomanip>
#include <locale>
#include <sstream>

namespace ZylDownloader::VESK3
{
    namespace
    {
        using nlohmann::json;

        // These proxy addresses are matched exactly as whole strings. Any other non-empty address
        // is used as the proxy URL.
        constexpr const char* NoProxy = "noproxy:";
        constexpr const char* EnvironmentProxy = "environment:";
        // Receive buffer of the Kov request; only this request sets it.
        constexpr long KovReceiveBufferBytes = 102400;

        // Overwrites a clear-text password held in a request once it is no longer needed.
        class PasswordScrubber
        {
        public:
            // Holds a reference, so the optional it wipes must outlive the scrubber.
            explicit PasswordScrubber(std::optional<std::string>& password) : password_(password) {}
            ~PasswordScrubber()
            {
                if (password_ && !password_->empty())
                {
                    // OPENSSL_cleanse is used because a plain overwrite of memory that is about to
                    // be freed may be removed by the compiler.
                    OPENSSL_cleanse(password_->data(), password_->size());
                }
            }
            PasswordScrubber(const PasswordScrubber&) = delete;
            PasswordScrubber& operator=(const PasswordScrubber&) = delete;

        private:
            std::optional<std::string>& password_;
        };

        void applyProxy(const KOVRequestParameters& parameters, Common::HttpRequests::RequestConfig& config)
        {
            const std::string& address = parameters.proxy.getAddress();
            if (address.empty() || address == NoProxy)
            {
                LOGINFO(getZylDownloaderVesk3Logger(), "Trying KOV request (" << parameters.baseUrl << ") without proxy");
                KovRequester::writeToIni(false, false, "");
                return;
            }
            if (address == EnvironmentProxy)
            {
                config.allowEnvironmentProxy = true;
                return;
            }
            config.proxy = address;
            KovRequester::writeToIni(true, true, address);
            LOGINFO(
                getZylDownloaderVesk3Logger(),
                "Trying KOV request (" << parameters.baseUrl << ") with proxy: " << Common::Redaction::redactUrl(address));
            const auto& credentials = parameters.proxy.getCredentials();
            if (!credentials.getUsername().empty() && !credentials.getPassword().empty())
            {
                config.proxyUsername = credentials.getUsername();
                config.proxyPassword = credentials.getDeobfuscatedPassword();
            }
        }

        bool isConnectionFailure(int curlErrorCode)
        {
            // Unsupported protocol, host not resolved, no connection.
            return curlErrorCode == 1 || curlErrorCode == 6 || curlErrorCode == 7;
        }

        // Only these two service codes count as definitive refusals, so classifyHttpResponse sets
        // error for them. Any other code leaves error clear.
        bool isFixedVersionRefusal(const std::string& code)
        {
            return code == "FIXED_VERSION_TOKEN_NOT_FOUND" || code == "FIXED_VERSION_TOKEN_EOL";
        }

        // A JSON value's strings: the elements of an array, the values of an object, a lone
        // string itself, nothing for null; anything else is the JSON library's type error.
        void insertStrings(const json& value, std::set<std::string>& target)
        {
            for (const auto& element : value)
            {
                target.insert(element.get<std::string>());
            }
        }

        // An absent key leaves target as it was. A present non-string value throws a JSON type
        // error, which parseKOVResponse turns into a KovResponseParseException.
        void copyString(const json& answer, const char* key, std::string& target)
        {
            const auto field = answer.find(key);
            if (field != answer.end())
            {
                target = field->get<std::string>();
            }
        }

        // The beginning of an answer whose signature is not checked yet, on one line.
        std::string unverifiedExcerpt(const std::string& body)
        {
            // A 300-byte body gives its first 256 bytes escaped plus "...", and a 256-byte body is
            // escaped whole.
            constexpr std::size_t ExcerptBytes = 256;
            if (body.size() <= ExcerptBytes)
            {
                return Common::StringUtils::escapeControlCharacters(body);
            }
            return Common::StringUtils::escapeControlCharacters(body.substr(0, ExcerptBytes)) + "...";
        }

        // Dates outside this span do not fit the nanosecond clock.
        constexpr int EarliestDateYear = 1700;
        constexpr int LatestDateYear = 2261;
    } // namespace

    // Both collaborators are shared, so one requester or verifier can serve several KovRequesters.
    KovRequester::KovRequester(
        std::shared_ptr<Common::HttpRequests::IHttpRequester> httpRequester,
        std::shared_ptr<ISignatureVerifierWrapper> signatureVerifier) :
        httpRequester_(std::move(httpRequester)), signatureVerifier_(std::move(signatureVerifier))
    {
    }

    // Each subscription becomes an object with id and tag, plus fixedVersion only when it is
    // non-empty.
    std::string KovRequester::buildKovRequestBody(const KOVRequestParameters& parameters)
    {
        json subscriptions = json::array();
        for (const auto& subscription : parameters.subscriptions)
        {
            json entry{ { "id", subscription.rigidName }, { "tag", subscription.tag } };
            if (!subscription.fixedVersion.empty())
            {
                entry["fixedVersion"] = subscription.fixedVersion;
            }
            subscriptions.push_back(std::move(entry));
        }
        json body{ { "schema_version", 1 },
                   { "product", parameters.product },
                   { "server", parameters.isServer },
                   { "platform_token", parameters.platformToken },
                   { "subscriptions", std::move(subscriptions) } };
        // The token is sent only when both fields are set, so a name with an empty token, or a
        // token with an empty name, sends no fixed_version_token.
        if (!parameters.pvxVersion.name.empty() && !parameters.pvxVersion.token.empty())
        {
            body["fixed_version_token"] = parameters.pvxVersion.token;
        }
        return body.dump();
    }

    KovResponse KovRequester::request(
        const KOVRequestParameters& parameters,
        std::optional<TimePoint> previousDate,
        std::optional<TimePoint>& responseDate)
    {
        KovResponse result;
        try
        {
            // The body is built and both identifiers are checked before any configuration or
            // network use. If any of these throws, no request is sent, and the exception ends up
            // in a catch below with error set.
            const std::string body = buildKovRequestBody(parameters);
            checkEndpointIdentifier("Tenant id", parameters.tenantId);
            checkEndpointIdentifier("Device id", parameters.deviceId);

            Common::HttpRequests::RequestConfig config;
            PasswordScrubber scrubber(config.proxyPassword);
            // With baseUrl "B", tenant "t1" and device "d2" the URL is "B/v3/t1/d2". The
            // identifier checks above keep these path segments to safe characters.
            config.url = parameters.baseUrl + "/v3/" + parameters.tenantId + "/" + parameters.deviceId;
            applyProxy(parameters, config);
            config.headers = Common::HttpRequests::Headers{ { "Authorization", "Bearer " + parameters.jwt },
                                                            { "Content-Type", "application/json" },
                                                            { "Content-Length", std::to_string(body.size()) } };
            config.data = body;
            config.timeout = parameters.timeout;
            config.bufferSize = KovReceiveBufferBytes;

            const auto httpResponse = httpRequester_->post(config);
            classifyHttpResponse(httpResponse, previousDate, responseDate, result);
        }
        catch (const JwtVerificationException& e)
        {
            result.errorDescription = "Failed to verify JWT in KOV response: " + e.what_with_location();
            result.error = true;
        }
        catch (const KovResponseVerificationException& e)
        {
            result.errorDescription = "Failed to verify KOV response: " + e.what_with_location();
            result.error = true;
        }
        catch (const KovResponseParseException& e)
        {
            result.errorDescription = "Failed to parse KOV response: " + e.what_with_location();
            result.error = true;
        }
        catch (const std::exception& e)
        {
            result.errorDescription = std::string("KOV request caused exception: ") + e.what();
            result.error = true;
        }
        return result;
    }

    // errorCode 0 means an HTTP reply arrived. Otherwise the transport failed, and only the
    // connection failures leave error clear so the caller treats them as connection problems.
    void KovRequester::classifyHttpResponse(
        const Common::HttpRequests::Response& httpResponse,
        std::optional<TimePoint> previousDate,
        std::optional<TimePoint>& responseDate,
        KovResponse& result) const
    {
        if (httpResponse.errorCode == 0)
        {
            LOGDEBUG(getZylDownloaderVesk3Logger(), "KOV request received HTTP response code: " << httpResponse.status);
            if (httpResponse.status != 200)
            {
                result.errorDescription = "KOV request received HTTP response code: " + std::to_string(httpResponse.status) +
                                          " but was expecting: 200";
                // A 404 sets error and a 503 leaves it clear. Non-200 codes below 400 also count
                // as definitive.
                result.error = httpResponse.status <= 499;
                return;
            }
            // Until its signature is checked the answer may be anything, of any size: only its
            // size and its beginning are logged.
            LOGDEBUG(
                getZylDownloaderVesk3Logger(),
                "KOV response of " << httpResponse.body.size() << " bytes, not yet verified, begins: "
                                   << unverifiedExcerpt(httpResponse.body));
            // Verification throws before parsing on any failed check, so result.data and
            // responseDate stay untouched for an unverified answer.
            const TimePoint date = verifyKovResponse(*signatureVerifier_, httpResponse, previousDate);
            LOGDEBUG(getZylDownloaderVesk3Logger(), "KOV response: " << httpResponse.body);
            parseKOVResponse(httpResponse.body, result.data);
            // The date is stored even when the signed answer carries a refusal code, because that
            // answer passed verification.
            responseDate = date;
            if (result.data.code.empty())
            {
                result.success = true;
                return;
            }
            result.errorDescription = "error: '" + result.data.error + "' reason: '" + result.data.reason + "' code: '" +
                                      result.data.code + "'";
            result.error = isFixedVersionRefusal(result.data.code);
            return;
        }
        if (isConnectionFailure(httpResponse.errorCode))
        {
            result.errorDescription = "KOV request failed to connect to the server with error: " + httpResponse.error;
            return;
        }
        result.errorDescription = "KOV request failed with error: " + httpResponse.error;
        result.error = true;
    }

    // A body that is JSON but not an object returns with data untouched. Parse errors and
    // non-string elements or fields are nested into a KovResponseParseException that includes the
    // body.
    void KovRequester::parseKOVResponse(const std::string& body, KovData& data)
    {
        LOGDEBUG(getZylDownloaderVesk3Logger(), "Kov response: " << body);
        try
        {
            const json answer = json::parse(body);
            if (!answer.is_object())
            {
                return;
            }
            if (const auto suites = answer.find("suites"); suites != answer.end())
            {
                insertStrings(*suites, data.suites);
            }
            if (const auto groups = answer.find("release-groups"); groups != answer.end())
            {
                insertStrings(*groups, data.releaseGroups);
            }
            copyString(answer, "code", data.code);
            copyString(answer, "error", data.error);
            copyString(answer, "reason", data.reason);
        }
        catch (const json::exception& e)
        {
            std::throw_with_nested(KovResponseParseException(
                TARVEX_LOCATION,
                std::string("Failed to parse KOV response with error: ") + e.what() + ", JSON content: " + body));
        }
    }

    KovRequester::TimePoint KovRequester::parseHttpDateHeader(
        const Common::HttpRequests::Headers& headers,
        const std::string& name)
    {
        // headers.at throws std::out_of_range when the header is absent, and readDate in the
        // response check turns that into a verification failure.
        const std::string& value = headers.at(name);
        std::tm broken{};
        std::istringstream text(value);
        // The classic locale makes the day and month names parse in English whatever the global
        // locale is.
        text.imbue(std::locale::classic());
        // The format stops at the seconds, so the trailing zone text such as "GMT" is not read and
        // the time is taken as UTC.
        text >> std::get_time(&broken, "%a, %d %b %Y %H:%M:%S");
        // tm_year counts from 1900, so tm_year 100 gives year 2000. Year 1699 or 2262 is refused
        // here so that ToTimePoint never receives a date the clock cannot hold.
        const int year = broken.tm_year + 1900;
        if (text.fail() || text.bad() || year < EarliestDateYear || year > LatestDateYear)
        {
            throw Common::HttpRequests::TimeFormatException(TARVEX_LOCATION, "Invalid timestamp: " + value);
        }
        return tarvlib::time::TimeConvert::ToTimePoint(broken);
    }

    // Only file-system exceptions are swallowed here. Any other exception from writing the ini
    // propagates to the caller, which inside request means the std::exception handler.
    void KovRequester::writeToIni(bool usedProxy, bool usedMessageRelay, const std::string& url)
    {
        try
        {
            UpdateUtilities::writeCommsCheckIni(
                "kov_comms_check.ini", usedProxy, false, usedMessageRelay, Common::Redaction::redactUrl(url));
        }
        catch (const Common::FileSystem::IFileSystemException& e)
        {
            LOGWARN(getZylDownloaderVesk3Logger(), "Failed to write to KOV Requester telemetry file: " << e.what_with_location());
        }
    }
} // namespace ZylDownloader::VESK3
