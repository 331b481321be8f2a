#pragma once

#include "Common/XmlUtilities/AttributesMap.h"
#include "Common/XmlUtilities/XmlUtilitiesException.h"

#include <string>

namespace Common::XmlUtilities
{
    // Parses a whole document into its entities (see AttributesMap). maxDepth bounds the
    // nesting of elements, the root element being at depth 1. Throws XmlUtilitiesException
    // for a document that is not well-formed, has no root element, or is nested deeper.
    // Document type declarations are skipped: no entity is ever loaded or expanded.
    AttributesMap parseXml(const std::string& xml, int maxDepth);
} // namespace Common::XmlUtilities
