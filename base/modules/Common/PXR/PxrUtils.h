#pragma once

#include "Common/Result/Result.h"

#include <log4cplus/logger.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Readers of the management console's replies. They never throw: failures come back as an
// error result, or as an empty list, map or null document with an ERROR record on "PxrUtils".
namespace PxrUtils
{
    // What the JWT reply gives.
    struct AuthenticationInfo
    {
        std::string tenantId;
        std::string deviceId;
        std::string jwt;
        // Absolute expiry: decimal seconds since the epoch (now + expiresIn).
        std::string expiry;
        // "expires_in" of the reply, 82800 when it has none.
        std::int32_t expiresIn = 0;
    };

    // Chunk id to the compact JSON text of that chunk's settings, ordered by chunk id.
    using ChunkIdMap = std::map<std::string, std::string>;

    constexpr std::int32_t DefaultJwtLifetimeSeconds = 82800;

    log4cplus::Logger& getPxrUtilsLogger();

    // Reads the JWT reply ("access_token", "device_id", "tenant_id", optional "expires_in").
    // Errors: the body is not JSON, a value has the wrong type, one of the three texts is
    // empty, the tenant or device id is not a safe identifier (isSafeIdentifier), the token
    // holds a control character or a blank, or "expires_in" is not a number or does not fit
    // a signed 32-bit integer. The error texts never quote the ids or the token.
    Common::Result<AuthenticationInfo, std::string> parseJwtResponse(const std::string& body);

    // The "chunks"[]."chunkId" texts of the chunk-id reply, in order. Any unusable element,
    // or an id that is not a safe file name (isValidChunkId), gives the empty list.
    std::vector<std::string> extractChunkIds(const std::string& body);

    // Each chunk's "id" to its "settings" written compactly; the first of two equal ids
    // stays. Any unusable element, or an id that is not a safe file name, gives the empty map.
    ChunkIdMap convertChunksToChunkIdMap(const std::string& body);

    // Merges the chunks' settings objects one level deep, in ascending chunk-id order: a
    // top-level key of a later chunk replaces the earlier value. A chunk that is not a JSON
    // object is logged and skipped. Null when nothing was merged.
    nlohmann::json convertChunkIdMapToJson(const ChunkIdMap& chunks);

    // Chunk ids become file names in the policy directory: a safe identifier.
    bool isValidChunkId(const std::string& id);

    // Only [A-Za-z0-9._-]+, and neither "." nor "..": safe as a file name, a path element and
    // a header value.
    bool isSafeIdentifier(const std::string& id);
} // namespace PxrUtils
