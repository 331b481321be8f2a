// Replies of the management console: the JWT reply, the policy chunk-id list and the chunks.
// None of these readers throws. An accepted JWT reply's ids and token cannot leave their
// header or path element. Every chunk id they accept can name a policy file, every
// chunk's settings are JSON, the merged policy is an object or null, and the log copies of
// a reply are masked for good: masking the masked text changes nothing, and a reply that
// is no JSON document shows as its size alone.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzEnvironment.h"

#include "Common/PXR/PxrUtils.h"
#include "Common/Redaction/DocumentRedaction.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    FuzzSupport::discardLogRecords();
    const std::string body(FuzzSupport::asText(data, size));

    const auto jwt = PxrUtils::parseJwtResponse(body);
    if (jwt.isOk())
    {
        const auto info = jwt.value();
        FUZZ_CHECK(!info.tenantId.empty() && !info.deviceId.empty() && !info.jwt.empty());
        // Safe as headers and as a path element of the policy requests.
        FUZZ_CHECK(PxrUtils::isSafeIdentifier(info.tenantId) && PxrUtils::isSafeIdentifier(info.deviceId));
        FUZZ_CHECK(std::none_of(info.jwt.begin(), info.jwt.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; }));
    }

    for (const auto& id : PxrUtils::extractChunkIds(body))
    {
        FUZZ_CHECK(PxrUtils::isValidChunkId(id));
    }

    const auto chunks = PxrUtils::convertChunksToChunkIdMap(body);
    for (const auto& [id, settings] : chunks)
    {
        FUZZ_CHECK(PxrUtils::isValidChunkId(id));
        FUZZ_CHECK(nlohmann::json::accept(settings));
    }
    const auto policy = PxrUtils::convertChunkIdMapToJson(chunks);
    FUZZ_CHECK(policy.is_null() || policy.is_object());

    // What the log shows of a reply: a masked document, or its size alone when it is none.
    const auto shown = Common::Redaction::redactReceivedText(body);
    if (body.empty())
    {
        FUZZ_CHECK(shown.empty());
    }
    else if (nlohmann::json::accept(shown) && nlohmann::json::parse(shown).is_structured())
    {
        FUZZ_CHECK(Common::Redaction::redactReceivedText(shown) == shown);
    }
    else
    {
        FUZZ_CHECK(shown.rfind("<" + std::to_string(body.size()) + " bytes, not shown: ", 0) == 0);
    }
    const auto masked = Common::Redaction::redactDocumentText(body);
    FUZZ_CHECK(Common::Redaction::redactDocumentText(masked) == masked);
    return 0;
}
