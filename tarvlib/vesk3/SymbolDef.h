#pragma once

#include <map>
#include <string>

namespace tarvlib::vesk3
{
    // A symbolic path that a package ref defines: it stands for that ref's decode path.
    struct SymbolDef
    {
        std::string path;    // decode path of the defining package ref, as the walk rewrote it
        std::string package; // src of the defining package ref

        bool operator==(const SymbolDef&) const = default;
    };

    // Symbol id (as the package ref lists it, "@" included) to its definition.
    using SymbolMap = std::map<std::string, SymbolDef>;
} // namespace tarvlib::vesk3
