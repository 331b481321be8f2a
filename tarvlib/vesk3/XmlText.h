#pragma once

#include <pugixml.hpp>

#include <string>

namespace tarvlib::vesk3
{
    // Element text of the first node that the XPath query selects below `context`: the value of
    // that node's first child when the child is text or CDATA, else the empty string.
    std::string ElementText(const pugi::xml_node& context, const char* query);

    // Value of an attribute; the empty string when it is missing.
    inline std::string AttributeText(const pugi::xml_node& node, const char* name)
    {
        return node.attribute(name).value();
    }
} // namespace tarvlib::vesk3
