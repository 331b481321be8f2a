#pragma once

#include <string>

namespace Common::ObfuscationImpl
{
    // Reversible obfuscation of stored credentials (proxy passwords in policies, settings and
    // the current proxy file). It is obfuscation, not protection: anyone with the key can
    // reverse it, so files holding it are still written 0600 or 0640 and neither the clear nor
    // the obfuscated text is ever logged.
    //
    // Format: "QOB1:" followed by standard base64 (with padding, Base64.h) of
    //   nonce (12 random bytes) || AES-256-GCM ciphertext || GCM tag (16 bytes),
    // with the additional authenticated data "QOB1". The AES key is SHA-256 of the key text:
    // the environment variable TARVEX_OBFUSCATION_KEY when set and non-empty, else the fixed
    // default below. Policies from the console carry credentials obfuscated under the same
    // key, so a deployment that changes it must change it on both sides.
    inline constexpr const char* ObfuscationKeyVariable = "TARVEX_OBFUSCATION_KEY";
    inline constexpr const char* DefaultObfuscationKey = "tarvex-wendra-qob-proxy-credentials-1";

    // Throws Common::Obfuscation::IObfuscationException when the cipher cannot run.
    std::string QOBObfuscate(const std::string& clearText);

    // Throws Common::Obfuscation::IObfuscationException for text that is not in the format,
    // is corrupt, or was made under another key.
    std::string QOBDeobfuscate(const std::string& obfuscatedText);
} // namespace Common::ObfuscationImpl
