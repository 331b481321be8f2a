/*
 * At construction, each entity identifier is split once at "/" and a hash index from identifier to
 * position is built. lookup uses that index. Path queries scan every entity in document order and
 * match the query's components as a prefix of the entity's components.
 */
#include "Common/XmlUtilities/AttributesMap.h"

#include <string_view>

namespace Common::XmlUtilities
{
    namespace
    {
        // Empty components are kept because the loop runs while start ≤ size. For example, "a/"
        // gives {"a", ""} and "a//b" gives {"a", "", "b"}. The views point into path.
        std::vector<std::string_view> components(std::string_view path)
        {
            std::vector<std::string_view> parts;
            std::size_t start = 0;
            while (start <= path.size())
            {
                std::size_t end = path.find('/', start);
                if (end == std::string_view::npos)
                {
                    end = path.size();
                }
                parts.push_back(path.substr(start, end - start));
                start = end + 1;
            }
            return parts;
        }

        // "name" stands for "name[n]" at any position; "name[n]" only for itself.
        bool componentMatches(std::string_view wanted, std::string_view actual)
        {
            if (wanted == actual)
            {
                return true;
            }
            // For example, "platform" matches "platform[2]" but not "platforms[1]", because the
            // character right after the prefix must be '['. "platform[1]" matches only itself.
            return wanted.find('[') == std::string_view::npos && actual.size() > wanted.size() &&
                   actual.substr(0, wanted.size()) == wanted && actual[wanted.size()] == '[';
        }

        // How the entity relates to the path: it is named by it, lies below an entity it
        // names, or neither.
        enum class Match
        {
            None,
            Named,
            Below
        };

        Match match(const std::vector<std::string_view>& wanted, const std::vector<std::string>& actual)
        {
            if (actual.size() < wanted.size())
            {
                return Match::None;
            }
            for (std::size_t i = 0; i < wanted.size(); ++i)
            {
                if (!componentMatches(wanted[i], actual[i]))
                {
                    return Match::None;
                }
            }
            // For example, {suite, package-ref} against {suite, package-ref[1], platforms[1]}
            // gives Below.
            return actual.size() == wanted.size() ? Match::Named : Match::Below;
        }
    } // namespace

    AttributesMap::AttributesMap(std::vector<Entity> entities) : entities_(std::move(entities))
    {
        componentsOf_.reserve(entities_.size());
        for (std::size_t i = 0; i < entities_.size(); ++i)
        {
            // emplace keeps the first position if an identifier repeats.
            indexById_.emplace(entities_[i].id, i);
            auto parts = components(entities_[i].id);
            // componentsOf_[i] lines up with entities_[i] by index, which entitiesThatContainPath
            // relies on.
            componentsOf_.emplace_back(parts.begin(), parts.end());
        }
    }

    std::vector<std::string> AttributesMap::entitiesThatContainPath(const std::string& path) const
    {
        return entitiesThatContainPath(path, false);
    }

    std::vector<std::string> AttributesMap::entitiesThatContainPath(const std::string& path, bool includeDescendants) const
    {
        std::vector<std::string> found;
        // An empty path names nothing and returns without scanning.
        if (path.empty())
        {
            return found;
        }
        auto wanted = components(path);
        for (std::size_t i = 0; i < entities_.size(); ++i)
        {
            Match result = match(wanted, componentsOf_[i]);
            // Entities are visited in document order, so each descendant already follows its
            // ancestor in the result.
            if (result == Match::Named || (includeDescendants && result == Match::Below))
            {
                found.push_back(entities_[i].id);
            }
        }
        return found;
    }

    Attributes AttributesMap::lookup(const std::string& entityId) const
    {
        auto found = indexById_.find(entityId);
        // An unknown identifier yields an empty Attributes. A known one returns a copy of the
        // stored attributes.
        return found == indexById_.end() ? Attributes() : entities_[found->second].attributes;
    }

    std::vector<std::string> AttributesMap::getEntities() const
    {
        std::vector<std::string> ids;
        ids.reserve(entities_.size());
        for (const auto& entity : entities_)
        {
            ids.push_back(entity.id);
        }
        return ids;
    }
} // namespace Common::XmlUtilities
