#pragma once

#include <string>
#include <string_view>

namespace tarvlib::vesk3::delta
{
    // Turns old bytes plus a patch into the new bytes. Plugins are stateless process-wide
    // objects that are never deleted through this interface, hence no virtual destructor.
    class PatchPlugin
    {
    public:
        // `name` only prefixes error messages. Failures throw std::runtime_error.
        virtual std::string Apply(std::string_view oldBytes, std::string_view patch, const std::string& name) const = 0;

    protected:
        ~PatchPlugin() = default;
    };
} // namespace tarvlib::vesk3::delta
