// Signed manifests (manifest.dat) of downloaded products. Splitting the text refuses bad input
// with std::runtime_error only and keeps its spans inside the text; the entry reader fails the
// stream on bad syntax and then leaves the list as it was; loading a manifest file against a
// trust store fails only with std::runtime_error (std::system_error included). The entries are
// read from the whole input as well, so that mutations reach them without a valid signature.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/tarvlib/FuzzTrustStore.h"
#include "tests/fuzz/tarvlib/FuzzScratch.h"

#include "tarvlib/manifest/LoadManifestFile.h"
#include "tarvlib/manifest/ManifestEntriesReader.h"
#include "tarvlib/manifest/ManifestTextParser.h"

#include <sstream>
#include <stdexcept>

using namespace tarvlib::manifest;

namespace
{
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
    const auto file = FuzzSupport::writeFile(FuzzSupport::privateFolder() / "manifest.dat", input);
    try
    {
        LoadManifestFile(file, FuzzSupport::SeedSignerRoots());
    }
    catch (const std::runtime_error&)
    {
    }
    return 0;
}
