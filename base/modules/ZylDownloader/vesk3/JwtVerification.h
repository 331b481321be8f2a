#pragma once

#include "ZylDownloader/vesk3/ISignatureVerifierWrapper.h"

#include <nlohmann/json.hpp>

#include <string>

namespace ZylDownloader
{
    // Checks a compact JWT (header.payload.signature, base64url) and returns its payload, which
    // may be any JSON value. The header must say "typ" "JWT" and "alg" "RS384" and carry the
    // signing certificate and its intermediates in "x5c"; the signature over "header.payload"
    // must verify with SHA-384 and the chain must lead to the verifier's trust store.
    //
    // Throws JwtVerificationException, whose message is that of the failure it nests (a JSON
    // error, a base64 error, a malformed header, the verifier's refusal). Exceptions other than
    // std::runtime_error and JSON errors pass unchanged.
    nlohmann::json verifyAndLoadJwtPayload(const ISignatureVerifierWrapper& verifier, const std::string& jwt);
} // namespace ZylDownloader
