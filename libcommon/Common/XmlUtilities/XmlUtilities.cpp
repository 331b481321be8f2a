/*
 * Loads the text with pugixml using default options and UTF-8, then requires exactly one top-level
 * element. It walks the elements depth-first with an explicit stack and emits one Entity per
 * element, in document order, with its bracketed identifier and its attributes.
 */
#include "Common/XmlUtilities/XmlUtilities.h"

#include <pugixml.hpp>

#include <map>

namespace Common::XmlUtilities
{
    namespace
    {
        // An element waiting on the stack, with its identifier and its depth; the root is at depth
        // 1.
        struct Pending
        {
            pugi::xml_node node;
            std::string id;
            int depth;
        };

        Attributes attributesOf(const pugi::xml_node& node)
        {
            std::vector<std::pair<std::string, std::string>> attributes;
            for (const auto& attribute : node.attributes())
            {
                attributes.emplace_back(attribute.name(), attribute.value());
            }
            return Attributes(std::move(attributes));
        }

        // Children that are elements, each with its identifier below the parent's.
        std::vector<Pending> childElements(const Pending& parent)
        {
            std::vector<Pending> children;
            // Positions are counted per name. For example, children platform, note, platform get
            // [1], [1] and [2].
            std::map<std::string, int> seen;
            for (const auto& child : parent.node.children())
            {
                // Text, comment and other non-element nodes are skipped, so they take no position.
                if (child.type() != pugi::node_element)
                {
                    continue;
                }
                int position = ++seen[child.name()];
                children.push_back(
                    { child, parent.id + "/" + child.name() + "[" + std::to_string(position) + "]", parent.depth + 1 });
            }
            return children;
        }
    } // namespace

    AttributesMap parseXml(const std::string& xml, int maxDepth)
    {
        pugi::xml_document document;
        // The length is passed explicitly, so the text needs no terminator.
        auto result = document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
        if (!result)
        {
            throw XmlUtilitiesException(
                TARVEX_LOCATION,
                std::string("Failed to parse XML: ") + result.description() + " at offset " + std::to_string(result.offset));
        }
        // pugixml accepts several top-level elements; a document has exactly one.
        auto root = document.document_element();
        int rootElements = 0;
        for (const auto& node : document.children())
        {
            // Every top-level element is counted, because document_element returns only the first
            // one.
            rootElements += node.type() == pugi::node_element ? 1 : 0;
        }
        if (!root || rootElements != 1)
        {
            throw XmlUtilitiesException(TARVEX_LOCATION, "Failed to parse XML: there must be exactly one root element");
        }

        // Depth-first in document order, without recursion, so the depth check comes first.
        std::vector<AttributesMap::Entity> entities;
        std::vector<Pending> stack{ { root, root.name(), 1 } };
        while (!stack.empty())
        {
            Pending current = std::move(stack.back());
            stack.pop_back();
            // Depth is checked when an element is popped, before its children are read, so an
            // over-deep element throws before anything below it is expanded. For example, with
            // maxDepth 2, a grandchild of the root (depth 3) throws.
            if (current.depth > maxDepth)
            {
                throw XmlUtilitiesException(
                    TARVEX_LOCATION, "Failed to parse XML: elements nested deeper than " + std::to_string(maxDepth));
            }
            entities.push_back({ current.id, attributesOf(current.node) });
            auto children = childElements(current);
            // Pushing the children in reverse leaves the first child on top, so it is popped first
            // and document order is kept.
            for (auto child = children.rbegin(); child != children.rend(); ++child)
            {
                stack.push_back(std::move(*child));
            }
        }
        return AttributesMap(std::move(entities));
    }
} // namespace Common::XmlUtilities
