// Signed repository files (suites, supplements) as they arrive from a CDN or update cache.
// Format errors are std::runtime_error or std::invalid_argument, verification errors and body
// decoding errors std::runtime_error (std::system_error for the body layers); nothing else
// leaves the reader. A file that verifies reads the same body without verification.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/tarvlib/FuzzTrustStore.h"
#include "tests/fuzz/tarvlib/SmallQuarantine.h"

#include "tarvlib/vesk3/SignedFile.h"

#include <stdexcept>
#include <optional>
#include <string>

namespace
{
    template <typename Read>
    std::optional<std::string> BodyUnlessRefused(Read read)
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
    const auto unverified = BodyUnlessRefused([&] { return tarvlib::vesk3::ReadSignedFileUnverified(file); });
    const auto verified = BodyUnlessRefused([&] { return tarvlib::vesk3::ReadSignedFile(file, FuzzSupport::SeedSignerRoots()); });
    if (verified)
    {
        FUZZ_CHECK(unverified && *unverified == *verified);
    }
    return 0;
}
