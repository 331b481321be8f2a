#pragma once

#include <string>

namespace Common::Policy
{
    // Credentials of an update proxy. The password is held as its source gives it: with an
    // empty proxy type it is clear text (proxies from the current or saved proxy file, the
    // installer's registration proxy); with a non-empty type it is this library's obfuscated
    // form (ObfuscationImpl/Obfuscate.h), as setPolicyProxy stores it.
    //
    // Code that sends a password calls getDeobfuscatedPassword exactly once, just before
    // sending, and never logs either form.
    class ProxyCredentials
    {
    public:
        // Proxy type of a password held in obfuscated form.
        static constexpr const char* ObfuscatedType = "QOB";

        ProxyCredentials() = default;
        ProxyCredentials(const std::string& username, const std::string& password, std::string proxyType = "");

        const std::string& getUsername() const { return username_; }
        // The password as stored (clear or obfuscated, see getProxyType).
        const std::string& getPassword() const { return password_; }
        std::string getProxyType() const { return proxyType_; }
        // Clear text in both cases; throws Common::Obfuscation::IObfuscationException when an
        // obfuscated password is corrupt.
        std::string getDeobfuscatedPassword() const;

        bool operator==(const ProxyCredentials&) const = default;

    private:
        std::string username_;
        std::string password_;
        std::string proxyType_;
    };
} // namespace Common::Policy
