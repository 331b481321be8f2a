// Suite and supplement bodies, the XML inside signed repository files. The readers refuse a bad
// document with std::runtime_error, or std::invalid_argument / std::out_of_range for a bad
// package size (as std::stoull reports it); nothing else leaves them. Each package ref read from
// a suite is decoded exactly when its decode path is not ".", and the platform rules read
// compare against this endpoint's values without failing (regular expressions aside: their
// matcher has its own bounds and tests).
#include "tests/fuzz/FuzzCheck.h"

#include "tarvlib/vesk3/DocumentReaders.h"
#include "tarvlib/vesk3/PlatformMatching.h"

#include <stdexcept>
#include <string>

using namespace tarvlib::vesk3;

namespace
{
    template <typename Parse>
    void Refusable(Parse parse)
    {
        try
        {
            parse();
        }
        catch (const std::runtime_error&)
        {
        }
        catch (const std::invalid_argument&)
        {
        }
        catch (const std::out_of_range&)
        {
        }
    }

    void MatchRules(const std::vector<PlatformDef>& rules)
    {
        for (const PlatformDef& rule : rules)
        {
            for (const auto* conditions : { &rule.platform, &rule.version, &rule.distro })
            {
                for (const PlatformCondition& condition : *conditions)
                {
                    if (condition.op != PlatformOperator::RegexMatch)
                    {
                        MatchCondition("12.4.1", condition);
                        MatchCondition("debian", condition);
                    }
                }
            }
        }
    }

    void CheckRefs(const std::vector<PackageRef>& refs, bool fromSuite)
    {
        for (const PackageRef& ref : refs)
        {
            FUZZ_CHECK(!ref.decodePath.empty());
            FUZZ_CHECK(ref.decode == (fromSuite && ref.decodePath != "."));
        }
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    if (size > (std::size_t{256} << 10))
    {
        return 0; // repository files are at most 256 KiB
    }
    const std::string body(FuzzSupport::asText(data, size));
    Refusable([&] {
        const Suite suite = ParseSuite(body);
        CheckRefs(suite.packageRefs, true);
        MatchRules(suite.platformDefs);
    });
    Refusable([&] {
        const Supplement supplement = ParseSupplement(body);
        CheckRefs(supplement.packageRefs, false);
        MatchRules(supplement.platformDefs);
    });
    if (size <= 40)
    {
        Refusable([&] { ParseTimestamp(body); });
    }
    return 0;
}
