// Signed manifests (manifest.dat) of downloaded products. Splitting the text refuses bad input
// with std::runtime_error only and keeps its spans inside the text; the entry reader fails the
// stream on bad syntax and then leaves the list as it was; loading a manifest file against a
// trust store fails only with std::runtime_error (std::system_error included). The entries are
// read from the whole input as well, so that mutations reach them without a valid signature.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/tarvlib/FuzzScratch.h"

#include "tarvlib/manifest/LoadManifestFile.h"
#include "tarvlib/manifest/ManifestEntriesReader.h"
#include "tarvlib/manifest/ManifestTextParser.h"

#include <sstream>
#include <stdexcept>

using namespace tarvlib::manifest;

namespace
{
    // The root of the test chain that signed the seed manifests; dates are not checked.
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

    bool Inside(std::string_view span, const std::string& text)
    {
        return span.empty() || (span.data() >= text.data() && span.data() + span.size() <= text.data() + text.size());
    }

    void CheckText(std::string_view input)
    {
        std::istringstream in{ std::string(input) };
        ManifestText text;
        try
        {
            ParseManifestText(in, text);
        }
        catch (const std::runtime_error&)
        {
            return;
        }
        FUZZ_CHECK(Inside(text.strongSpan, text.text));
        FUZZ_CHECK(Inside(text.legacySpan, text.text));
        FUZZ_CHECK(text.legacySignatures.size() <= 1);
    }

    void CheckEntries(std::string_view input)
    {
        std::istringstream in{ std::string(input) };
        ManifestEntry sentinel;
        sentinel.writtenPath = "sentinel";
        std::vector<ManifestEntry> entries{ sentinel };
        ParseManifestEntries(in, entries);
        if (in.fail())
        {
            FUZZ_CHECK(entries.size() == 1 && entries[0].writtenPath == "sentinel");
        }
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size > (std::size_t{256} << 10))
    {
        return 0;
    }
    const auto input = FuzzSupport::asText(data, size);
    CheckText(input);
    CheckEntries(input);
    const auto file = FuzzSupport::WriteScratchFile("manifest.dat", input);
    try
    {
        LoadManifestFile(file, Roots());
    }
    catch (const std::runtime_error&)
    {
    }
    return 0;
}
