/*
 * Holds one parsed X509 certificate and answers the questions signature checking needs. It
 * extracts the public key afresh on each call and rates key strength through threshold tables. It
 * checks a base64 signature over content with a chosen digest. For every chain check it builds a
 * fresh OpenSSL store from the TrustStore's PEM texts and passes the intermediates as untrusted
 * helpers, so no verification state is shared between calls.
 */
#include "tarvlib/crypto/X509Certificate.h"

#include "tarvlib/base/FormatExceptionDetail.h"
#include "tarvlib/crypto/Base64.h"
#include "tarvlib/logging/LogStream.h"
#include "tarvlib/openssl/PemX509Reader.h"
#include "tarvlib/openssl/ThrowOpenSslError.h"

#include <openssl/err.h>

#include <gsl/narrow>

#include <array>
#include <stdexcept>

namespace tarvlib::crypto
{
    namespace
    {
        using tarvlib::logging::LogLevel;

        // Rows are ordered by falling threshold, which the first-match lookup relies on.
        struct StrengthRow
        {
            unsigned threshold;
            unsigned strength;
        };

        // First row whose threshold is reached gives the strength; below the last, 0.
        constexpr std::array<StrengthRow, 5> rsaStrengths{ { { 15360, 256 }, { 7680, 192 }, { 3072, 128 },
                                                             { 2048, 112 }, { 1024, 80 } } };
        // Elliptic curves are rated by twice their key size.
        constexpr std::array<StrengthRow, 5> ecStrengths{ { { 1024, 256 }, { 768, 192 }, { 512, 128 },
                                                            { 448, 112 }, { 320, 80 } } };

        // Returns the strength of the first row whose threshold is reached. For example, 4096
        // fails 15360 and 7680 but reaches 3072, so it gives 128; 1000 reaches no row and gives 0.
        unsigned LookUpStrength(const std::array<StrengthRow, 5>& table, unsigned value)
        {
            for (const auto& row : table)
            {
                if (value >= row.threshold)
                {
                    return row.strength;
                }
            }
            return 0;
        }

        // Certificates we add to a verification; owned by the stack once pushed.
        void PushOwned(STACK_OF(X509) * stack, X509Ptr certificate)
        {
            // On success the push returns the new count. On failure the holder still owns the
            // certificate and frees it as the exception unwinds.
            if (sk_X509_push(stack, certificate.get()) <= 0)
            {
                throw std::runtime_error("Could not load intermediate certificate for certificate chain verification");
            }
            // Gives up ownership only after the push succeeded, so the stack frees it and it is
            // never freed twice.
            certificate.release();
        }

        // Parses every root on each chain check. A root that does not parse throws; a root the
        // store refuses is just not counted.
        void AddRoots(X509_STORE* store, const TrustStore& roots)
        {
            int added = 0;
            for (const auto& entry : roots.entries)
            {
                const X509Ptr root = ReadX509FromPem(entry.certificate);
                if (X509_STORE_add_cert(store, root.get()) == 1)
                {
                    ++added;
                }
            }
            // Throws only when not even one root made it into the store.
            if (added == 0)
            {
                throw std::runtime_error("Could not load root any certificates for certificate chain verification");
            }
        }
    } // namespace

    X509Certificate::X509Certificate(std::string_view pem) : certificate_(ReadX509FromPem(pem)) {}

    X509Certificate::X509Certificate(const char* pem, std::size_t length) : certificate_(ReadX509FromPem(pem, length)) {}

    std::unique_ptr<X509Certificate> X509Certificate::fromPem(const std::string& pem)
    {
        return std::make_unique<X509Certificate>(pem);
    }

    // Each call returns a new key reference that the caller owns and frees.
    EvpPkeyPtr X509Certificate::public_key() const
    {
        ERR_clear_error(); // only errors of this call are reported
        EvpPkeyPtr key(X509_get_pubkey(certificate_.get()));
        if (!key)
        {
            throw std::runtime_error("Error extracting public key from X509 certificate: " +
                                     OpenSslErrorText(ERR_get_error()));
        }
        return key;
    }

    // Turns every extraction failure into a logged KeyTypeOther, so callers never see an exception
    // from this method.
    int X509Certificate::key_type() const
    {
        try
        {
            const EvpPkeyPtr key = public_key();
            if (EVP_PKEY_is_a(key.get(), "RSA"))
            {
                return KeyTypeRsa;
            }
            return EVP_PKEY_is_a(key.get(), "EC") ? KeyTypeEc : KeyTypeOther;
        }
        catch (const std::exception& e)
        {
            TARVLIB_LOG(LogLevel::Error) << "X509Certificate::key_type(): "
                                         << tarvlib::string::FormatExceptionDetail::CharTraits<char>::ToString(e);
            return KeyTypeOther;
        }
    }

    unsigned X509Certificate::key_strength() const
    {
        const EvpPkeyPtr key = public_key();
        // The bit count is taken before the type check, so key_type extracts the key a second
        // time.
        const auto bits = static_cast<unsigned>(EVP_PKEY_get_bits(key.get()));
        switch (key_type())
        {
            case KeyTypeRsa:
            {
                const unsigned strength = LookUpStrength(rsaStrengths, bits);
                TARVLIB_LOG(LogLevel::Debug) << "X509Certificate::key_strength(): RSA bits=" << bits
                                             << " strength=" << strength;
                return strength;
            }
            case KeyTypeEc:
            {
                // For example, a 256-bit curve is looked up as 512 and rates 128; a 384-bit curve
                // becomes 768 and rates 192.
                const unsigned strength = LookUpStrength(ecStrengths, 2 * bits);
                TARVLIB_LOG(LogLevel::Debug) << "X509Certificate::key_strength(): ECC bits=" << 2 * bits
                                             << " strength=" << strength;
                return strength;
            }
            default:
                TARVLIB_LOG(LogLevel::Debug)
                    << "X509Certificate::key_strength(): unknown certificate algorithm dunno bits=" << bits
                    << " strength=0";
                return 0;
        }
    }

    // Hashes the content before it decodes the signature, so a digest failure is reported before
    // any key work. A digest or decode error throws; only a signature that does not match returns
    // false.
    bool X509Certificate::verify_signature(DigestAlgorithm algorithm, std::string_view content,
                                           const std::string& signature) const
    {
        ERR_clear_error(); // only errors of this call are reported
        const EvpMdCtxPtr ctx(EVP_MD_CTX_new());
        if (!ctx)
        {
            throw std::runtime_error("Failed to create digest context");
        }
        if (EVP_DigestInit(ctx.get(), EvpMdForAlgorithm(algorithm)) != 1 ||
            EVP_DigestUpdate(ctx.get(), content.data(), content.size()) != 1)
        {
            throw std::runtime_error("Error verifying signature: " + OpenSslErrorText(ERR_get_error()));
        }
        // Lenient decoding ignores blanks and line breaks, as the header promises.
        const std::string decoded = quelib::base64::Decode(signature, quelib::base64::Lenient);
        const EvpPkeyPtr key = public_key();
        // gsl::narrow throws when the decoded signature does not fit an unsigned count.
        const int result = EVP_VerifyFinal(ctx.get(), reinterpret_cast<const unsigned char*>(decoded.data()),
                                           gsl::narrow<unsigned>(decoded.size()), key.get());
        // OpenSSL returns 1 for a match and 0 for a mismatch; any other value is an error and
        // throws below.
        if (result == 1 || result == 0)
        {
            return result == 1;
        }
        throw std::runtime_error("Error verifying signature: " + OpenSslErrorText(ERR_get_error()));
    }

    void X509Certificate::verify_certificate_chain(const std::vector<std::string>& intermediates,
                                                   const TrustStore& roots, int checkTime) const
    {
        // Refuses an empty chain before any OpenSSL object is built.
        if (intermediates.empty())
        {
            throw std::invalid_argument("Empty intermediate certificates chain");
        }
        const X509StackPtr untrusted(sk_X509_new_null());
        if (!untrusted)
        {
            throw std::runtime_error("Could not construct stack for certificate verification");
        }
        const X509StorePtr store(X509_STORE_new());
        if (!store)
        {
            throw std::runtime_error("Could not construct X509 certificate store for verification");
        }
        // Only 0 turns off date checks; every other value keeps OpenSSL's default check against
        // the current time.
        if (checkTime == 0 && X509_STORE_set_flags(store.get(), X509_V_FLAG_NO_CHECK_TIME) != 1)
        {
            throw std::runtime_error("X509_STORE_set_flags failed");
        }
        const X509StoreCtxPtr ctx(X509_STORE_CTX_new());
        if (!ctx)
        {
            throw std::runtime_error("Could not construct X509 certificate verification context");
        }

        try
        {
            // Makes all digests available, so that certificate signatures in the chain can be
            // checked.
            OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
            // Roots go into the store as trust anchors, while intermediates stay untrusted and
            // only help OpenSSL build the path.
            AddRoots(store.get(), roots);
            for (const auto& intermediate : intermediates)
            {
                PushOwned(untrusted.get(), ReadX509FromPem(intermediate));
            }
        }
        catch (const std::exception& e)
        {
            throw std::runtime_error("X509Certificate::verify_certificate_chain failed with exception: " +
                                     tarvlib::string::FormatExceptionDetail::CharTraits<char>::ToString(e));
        }

        // Stays 1 when the context cannot be initialised, since no verification error exists then.
        int code = 1;
        if (X509_STORE_CTX_init(ctx.get(), store.get(), certificate_.get(), untrusted.get()) == 1)
        {
            if (X509_verify_cert(ctx.get()) == 1)
            {
                return;
            }
            code = X509_STORE_CTX_get_error(ctx.get());
        }
        throw std::runtime_error("X509Certificate::verify_certificate_chain failed with error code: " +
                                 std::to_string(code) + ": " + X509_verify_cert_error_string(code));
    }
} // namespace tarvlib::crypto
