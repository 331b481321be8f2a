// Container deltas: a zip with delta.xml and the data it names, applied to the container
// already on disk. Application refuses with std::runtime_error, std::logic_error (bad hex,
// std::stoi / std::stoull errors, unknown encryption) or gsl::narrowing_error, and what it
// builds is a container that parses.
//
// Input, so that mutations reach the XML and the container's checks behind their CRCs:
//   u32 length, the old container (its CRCs are made to match),
//   u32 length, delta.xml, then the data.
// The delta zip is made here, holding delta.xml and the data under the names "d" and "p"
// (for emit-section and patch-section). With an empty delta.xml, the data is the delta zip.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/tarvlib/FuzzScratch.h"
#include "tests/fuzz/tarvlib/SmallQuarantine.h"
#include "tests/fuzz/tarvlib/tarvtainer/ContainerCrcs.h"

#include "tarvlib/tarvtainer/Tarvtainer.h"
#include "tarvlib/tarvtainer/TarvtainerDelta.h"
#include "tarvlib/zip/ZipWriter.h"

#include <gsl/narrow>

#include <fstream>
#include <iterator>
#include <stdexcept>

using namespace tarvlib::vesk3::delta;

namespace
{
    std::string DeltaZip(std::string_view deltaXml, std::string_view data)
    {
        const auto path = FuzzSupport::privateFolder() / "delta.zip";
        {
            tarvlib::zip::ZipWriter writer(path);
            const tarvlib::zip::ZipWriter::EntryOptions stored;
            for (const auto& [name, content] : { std::pair{ "delta.xml", deltaXml }, { "d", data }, { "p", data } })
            {
                auto entry = writer.Entry(name, stored, false);
                entry.Write(content);
                entry.Finish();
            }
            writer.Close();
        }
        std::ifstream in(path, std::ios::binary);
        return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    const auto [oldPart, rest] = FuzzSupport::SplitInput(FuzzSupport::asText(data, size));
    const auto [deltaXml, payload] = FuzzSupport::SplitInput(rest);
    const std::string oldContainer = FuzzSupport::WithMatchingCrcs(oldPart);
    const std::string patch = deltaXml.empty() ? std::string(payload) : DeltaZip(deltaXml, payload);
    std::string rebuilt;
    try
    {
        rebuilt = ApplyTarvtainerDelta(oldContainer, patch, "fuzz");
    }
    catch (const std::runtime_error&)
    {
        return 0;
    }
    catch (const std::logic_error&)
    {
        return 0;
    }
    catch (const gsl::narrowing_error&)
    {
        return 0;
    }
    Tarvtainer::Parse(rebuilt); // any exception here is a fault: the result must be a container
    return 0;
}
