// Answers of cloud metadata services become fragments of the computer-status XML. A builder
// gives "" or one well-formed element named after its cloud, whatever the answer holds, and
// never throws.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzEnvironment.h"

#include "Common/PlatformUtilsImpl/CloudMetadataXml.h"
#include "Common/XmlUtilities/XmlUtilities.h"

namespace
{
    using namespace Common::PlatformUtilsImpl;

    void checkFragment(const std::string& fragment, const std::string& rootName)
    {
        if (fragment.empty())
        {
            return;
        }
        const auto entities = Common::XmlUtilities::parseXml(fragment, 4);
        const auto ids = entities.getEntities();
        FUZZ_CHECK(!ids.empty() && ids.front() == rootName);
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    FuzzSupport::discardLogRecords();
    const std::string body(FuzzSupport::asText(data, size));
    checkFragment(awsMetadataToXml(body), "aws");
    checkFragment(oracleMetadataToXml(body), "oracle");
    checkFragment(azureMetadataToXml(body), "azure");

    // The three plain answers of the other service, one per line.
    const auto first = body.find('\n');
    const auto second = first == std::string::npos ? std::string::npos : body.find('\n', first + 1);
    if (second != std::string::npos)
    {
        const auto id = body.substr(first + 1, second - first - 1);
        (void)isValidGoogleId(id);
        checkFragment(googleMetadataToXml(body.substr(0, first), id, body.substr(second + 1)), "google");
    }
    return 0;
}
