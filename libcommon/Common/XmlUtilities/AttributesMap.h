#pragma once

#include "Common/XmlUtilities/Attributes.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace Common::XmlUtilities
{
    // The elements of one XML document as entities with path-like identifiers, each with
    // its attributes. Text content, comments and processing instructions are not kept.
    //
    // Entity identifiers. The root element's identifier is its name. Every other element's
    // identifier is its parent's identifier, "/", its name and, in brackets, its 1-based
    // position among the parent's children of the same name. So
    //
    //   <suite><package-ref name="a"><platforms><platform name="X"/><platform name="Y"/>
    //   </platforms></package-ref><package-ref name="b"/></suite>
    //
    // has the entities, in document order:
    //
    //   suite
    //   suite/package-ref[1]
    //   suite/package-ref[1]/platforms[1]
    //   suite/package-ref[1]/platforms[1]/platform[1]
    //   suite/package-ref[1]/platforms[1]/platform[2]
    //   suite/package-ref[2]
    //
    // Identifiers are unique, and an identifier followed by "/" and a child path names the
    // entities below that one entity.
    //
    // Paths. A path is a list of element names separated by "/", starting at the root
    // element. A name without brackets stands for every position, a name with "[n]" for
    // that position only. So "suite/package-ref" names both package-refs above, and
    // "suite/package-ref[1]/platforms/platform" the two platforms of the first.
    class AttributesMap
    {
    public:
        struct Entity
        {
            std::string id;
            Attributes attributes;
        };

        AttributesMap() = default;
        // Entities in document order; the parser builds these.
        explicit AttributesMap(std::vector<Entity> entities);

        // Identifiers of the entities the path names, in document order. With
        // includeDescendants, every entity below one of them follows it too.
        std::vector<std::string> entitiesThatContainPath(const std::string& path) const;
        std::vector<std::string> entitiesThatContainPath(const std::string& path, bool includeDescendants) const;

        // The entity's attributes; none for an unknown identifier.
        Attributes lookup(const std::string& entityId) const;

        std::vector<std::string> getEntities() const;
        bool empty() const { return entities_.empty(); }

    private:
        std::vector<Entity> entities_;
        std::unordered_map<std::string, std::size_t> indexById_;
        // The identifiers split at "/", made once for the path queries.
        std::vector<std::vector<std::string>> componentsOf_;
    };
} // namespace Common::XmlUtilities
