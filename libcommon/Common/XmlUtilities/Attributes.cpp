/*
 * Scans the stored pairs linearly in document order. The first pair whose name matches wins, so a
 * repeated name returns its earlier value. defaultValue is returned when nothing matches.
 */
#include "Common/XmlUtilities/Attributes.h"

namespace Common::XmlUtilities
{
    std::string Attributes::value(const std::string& name, const std::string& defaultValue) const
    {
        for (const auto& [key, text] : attributes_)
        {
            if (key == name)
            {
                return text;
            }
        }
        return defaultValue;
    }
} // namespace Common::XmlUtilities
