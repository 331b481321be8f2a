// Tarvtainer containers inside downloaded packages. The parser refuses a defect with
// std::runtime_error or std::logic_error (bounds and hex errors, an unknown encryption type),
// nothing else. A container it accepts writes out as a container that reads back the same, and
// every section decodes (a compressed one to at most its plain size) or is refused with
// std::runtime_error. Each input is parsed as it is and again with its CRCs made to match.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/tarvlib/SmallQuarantine.h"
#include "tests/fuzz/tarvlib/tarvtainer/ContainerCrcs.h"

#include "tarvlib/tarvtainer/DecodeSection.h"
#include "tarvlib/tarvtainer/Tarvtainer.h"

#include <optional>
#include <sstream>
#include <stdexcept>

using namespace tarvlib::vesk3::delta;

namespace
{
    void CheckContainer(std::string_view bytes)
    {
        std::optional<Tarvtainer> container;
        try
        {
            container = Tarvtainer::Parse(bytes);
        }
        catch (const std::runtime_error&)
        {
            return;
        }
        catch (const std::logic_error&)
        {
            return;
        }

        // The writer recomputes the sizes and offsets that the parser does not hold the input to
        // (the section-list size, for one), so the first write may differ from the input; from
        // then on writing and reading must be stable.
        std::ostringstream written;
        container->Write(written);
        Tarvtainer again = Tarvtainer::Parse(written.str());
        FUZZ_CHECK(again.Entries().size() == container->Entries().size());
        FUZZ_CHECK(again.Id() == container->Id());
        std::ostringstream rewritten;
        again.Write(rewritten);
        FUZZ_CHECK(rewritten.str() == written.str());

        for (const SectionEntry& entry : container->Entries())
        {
            try
            {
                const std::string plain = DecodeSection(container->BlockOf(entry), entry);
                // Inflating stops at the plain size; decrypted bytes are not held to it.
                FUZZ_CHECK(!entry.compression.IsZlib() || plain.size() <= entry.plainSize);
            }
            catch (const std::runtime_error&)
            {
            }
        }
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    const auto bytes = FuzzSupport::asText(data, size);
    CheckContainer(bytes);
    const std::string matching = FuzzSupport::WithMatchingCrcs(bytes);
    if (matching != bytes)
    {
        CheckContainer(matching);
    }
    return 0;
}
