// BSDIFF40 patches from package deltas. The header check and the size query agree; a patch
// that passes them writes at most the new size it announces (the output buffer is exactly that
// large, so AddressSanitizer sees any write past it) and a smaller buffer is refused before a
// byte moves. The plugin gives exactly what Bspatch wrote, and refuses with std::runtime_error
// a patch whose new size passes the caller's bound.
//
// Input: u32 little-endian length of the old file, the old file, then the patch.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/tarvlib/FuzzScratch.h"

#include "tarvlib/delta/BsdiffPatchPlugin.h"
#include "tarvlib/delta/Bspatch.h"

#include <memory>
#include <stdexcept>
#include <string>

using namespace tarvlib::vesk3::delta;

namespace
{
    // New files larger than this are only checked, not built: the fuzzer should not spend its
    // memory on what the header alone decides.
    constexpr uint64_t kMaxBuiltSize = uint64_t{8} << 20;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    const auto [oldBytes, patch] = FuzzSupport::SplitInput(FuzzSupport::asText(data, size));

    uint64_t newSize = 0;
    const BspatchResult checked = BspatchCheck(patch);
    FUZZ_CHECK(BspatchNewSize(patch, newSize) == checked);
    FUZZ_CHECK(checked == BSPATCH_OK || checked == BSPATCH_MALFORMED || checked == BSPATCH_BAD_BLOCK_LENGTH ||
               checked == BSPATCH_NO_DATA);
    if (checked != BSPATCH_OK)
    {
        FUZZ_CHECK(Bspatch(oldBytes, patch, nullptr, 0) == checked);
        return 0;
    }
    FUZZ_CHECK(newSize <= BSPATCH_MAX_NEW_SIZE);
    if (newSize > kMaxBuiltSize)
    {
        return 0;
    }

    if (newSize > 0)
    {
        const auto tooSmall = std::make_unique<char[]>(newSize - 1);
        FUZZ_CHECK(Bspatch(oldBytes, patch, tooSmall.get(), newSize - 1) == BSPATCH_OUTPUT_TOO_SMALL);
    }
    const auto output = std::make_unique<char[]>(newSize);
    const BspatchResult applied = Bspatch(oldBytes, patch, output.get(), newSize);
    FUZZ_CHECK(applied >= BSPATCH_OK && applied <= BSPATCH_CONTROL_STREAM && applied != BSPATCH_OUTPUT_TOO_SMALL);

    if (applied != BSPATCH_OK)
    {
        return 0; // the plugin turns any code but 0 into its error; decoding again costs time only
    }
    FUZZ_CHECK(BsdiffPatchPlugin().ApplyBounded(oldBytes, patch, "fuzz", kMaxBuiltSize) ==
               std::string_view(output.get(), newSize));
    if (newSize > 0)
    {
        try
        {
            BsdiffPatchPlugin().ApplyBounded(oldBytes, patch, "fuzz", newSize - 1);
            FUZZ_CHECK(false); // a new size above the bound must be refused
        }
        catch (const std::runtime_error&)
        {
        }
    }
    return 0;
}
