/*
 * Converts the product and feature lists to and from the one comma-separated value stored in
 * pxr.config. An empty text and an empty list convert into each other.
 */
#include "pxr/OndraConfigImpl/ListText.h"

#include "Common/UtilityImpl/StringUtils.h"

namespace pxr::OndraConfigImpl
{
    std::string joinList(const std::vector<std::string>& items)
    {
        std::string text;
        for (const auto& item : items)
        {
            text.append(item).append(",");
        }
        if (!text.empty())
        {
            // Drops the trailing comma: {"a","b"} builds "a,b," and returns "a,b".
            text.pop_back();
        }
        return text;
    }

    std::vector<std::string> splitList(const std::string& text)
    {
        if (text.empty())
        {
            return {};
        }
        return Common::StringUtils::splitString(text, ",");
    }
} // namespace pxr::OndraConfigImpl
