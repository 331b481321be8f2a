#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Common::XmlUtilities
{
    // The attributes of one element, in document order.
    class Attributes
    {
    public:
        Attributes() = default;
        explicit Attributes(std::vector<std::pair<std::string, std::string>> attributes) :
            attributes_(std::move(attributes))
        {
        }

        // The value of the first attribute with that name, or the default.
        std::string value(const std::string& name, const std::string& defaultValue = "") const;
        bool empty() const { return attributes_.empty(); }

    private:
        std::vector<std::pair<std::string, std::string>> attributes_;
    };
} // namespace Common::XmlUtilities
