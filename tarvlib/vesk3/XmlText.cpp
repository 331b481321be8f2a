/*
 * Returns the text of the first node an XPath query selects; when nothing is selected, pugixml's
 * null node has no text child, giving the empty string.
 */
#include "tarvlib/vesk3/XmlText.h"

namespace tarvlib::vesk3
{
    std::string ElementText(const pugi::xml_node& context, const char* query)
    {
        const pugi::xml_node element = context.select_node(query).node();
        const pugi::xml_node first = element.first_child();
        if (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata)
        {
            return first.value();
        }
        return {};
    }
} // namespace tarvlib::vesk3
