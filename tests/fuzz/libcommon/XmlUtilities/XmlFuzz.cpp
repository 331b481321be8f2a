// XML from update caches and cloud metadata. A document is refused only with
// XmlUtilitiesException, and the entity identifiers of an accepted one are unique paths: each
// names exactly its own entity.
#include "tests/fuzz/FuzzCheck.h"

#include "Common/XmlUtilities/XmlUtilities.h"

#include <set>

namespace
{
    constexpr int MaxDepth = 32;
    // Each identifier is looked up through the whole list; a few hundred keep a run quick.
    constexpr std::size_t MaxCheckedEntities = 300;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    Common::XmlUtilities::AttributesMap entities;
    try
    {
        entities = Common::XmlUtilities::parseXml(std::string(FuzzSupport::asText(data, size)), MaxDepth);
    }
    catch (const Common::XmlUtilities::XmlUtilitiesException&)
    {
        return 0;
    }
    const auto ids = entities.getEntities();
    FUZZ_CHECK(!ids.empty());
    FUZZ_CHECK(std::set<std::string>(ids.begin(), ids.end()).size() == ids.size());
    for (std::size_t i = 0; i < ids.size() && i < MaxCheckedEntities; ++i)
    {
        FUZZ_CHECK(entities.entitiesThatContainPath(ids[i], false) == std::vector<std::string>{ ids[i] });
        (void)entities.lookup(ids[i]);
    }
    // Below the root, the root's path names every entity.
    FUZZ_CHECK(entities.entitiesThatContainPath(ids.front(), true).size() == ids.size());
    return 0;
}
