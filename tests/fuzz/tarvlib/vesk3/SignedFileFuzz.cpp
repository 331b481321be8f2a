// Signed repository files (suites, supplements) as they arrive from a CDN or update cache.
// Format errors are std::runtime_error or std::invalid_argument, verification errors and body
// decoding errors std::runtime_error (std::system_error for the body layers); nothing else
// leaves the reader. A file that verifies reads the same body without verification.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/tarvlib/SmallQuarantine.h"

#include "tarvlib/vesk3/SignedFile.h"

#include <stdexcept>
#include <string>

namespace
{
    // The root of the test chain that signed the seed files; validity dates are not checked,
    // so the target behaves the same whenever it runs.
    const char* const kRoot = R"(-----BEGIN CERTIFICATE-----
MIIBmzCCAUCgAwIBAgIURliSzOo1OH/CYfB2eBehcf7AadIwCgYIKoZIzj0EAwIw
KjEUMBIGA1UECgwLVGFydmV4IFRlc3QxEjAQBgNVBAMMCUZ1enogUm9vdDAgFw0y
NjEyMTMyMDAyNTdaGA8yMTI2MTEyMDIwMDI1N1owKjEUMBIGA1UECgwLVGFydmV4
IFRlc3QxEjAQBgNVBAMMCUZ1enogUm9vdDBZMBMGByqGSM49AgEGCCqGSM49AwEH
A0IABFKRWhKpuTnY6OgXw7nbt3ZgM/NKGkfJ6V/i+EwUHRlu36Hgz/HVbzPlUoFL
bn/jIv1DMXjEVGB756iYe036D5ajQjBAMA8GA1UdEwEB/wQFMAMBAf8wHQYDVR0O
BBYEFFvpM1JitpLah+sUmKQbKcbuk7FFMA4GA1UdDwEB/wQEAwIBhjAKBggqhkjO
PQQDAgNJADBGAiEAnUhSebLFayK51ylHyZuqr9OP9q8LTeD+a7o/J74CNVoCIQCK
Th9VJyhTRbVqHEN6Jl1vcBdFDizIjL8AAW+q60wHiA==
-----END CERTIFICATE-----
)";

    const tarvlib::crypto::TrustStore& Roots()
    {
        static const tarvlib::crypto::TrustStore store = [] {
            tarvlib::crypto::TrustStore roots;
            roots.entries.push_back({ kRoot });
            roots.checkTime = 0;
            return roots;
        }();
        return store;
    }

    template <typename Read>
    std::optional<std::string> Refused(Read read)
    {
        try
        {
            return read();
        }
        catch (const std::runtime_error&)
        {
        }
        catch (const std::invalid_argument&)
        {
        }
        return std::nullopt;
    }

    void CheckParsed(std::string_view file)
    {
        std::uint32_t encoding = 7;
        tarvlib::vesk3::SignedFile parsed;
        try
        {
            parsed = tarvlib::vesk3::ParseSignedFile(file, encoding);
        }
        catch (const std::runtime_error&)
        {
            return;
        }
        catch (const std::invalid_argument&)
        {
            return;
        }
        FUZZ_CHECK(encoding <= 1);
        FUZZ_CHECK(parsed.content.size() >= 12 && parsed.content.size() < file.size());
        FUZZ_CHECK(file.substr(0, parsed.content.size()) == parsed.content);
        for (const auto& record : parsed.records)
        {
            FUZZ_CHECK(!record.signature.empty());
            FUZZ_CHECK(record.certificate.starts_with("-----BEGIN CERTIFICATE-----\n"));
        }
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    const auto file = FuzzSupport::asText(data, size);
    CheckParsed(file);
    const auto unverified = Refused([&] { return tarvlib::vesk3::ReadSignedFileUnverified(file); });
    const auto verified = Refused([&] { return tarvlib::vesk3::ReadSignedFile(file, Roots()); });
    if (verified)
    {
        FUZZ_CHECK(unverified && *unverified == *verified);
    }
    return 0;
}
