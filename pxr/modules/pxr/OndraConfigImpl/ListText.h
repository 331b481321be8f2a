#pragma once

#include <string>
#include <vector>

namespace pxr::OndraConfigImpl
{
    // The items joined with ","; an empty list gives "".
    std::string joinList(const std::vector<std::string>& items);
    // The inverse of joinList for items without ",": "" gives an empty list (not one empty
    // item), so that an empty list saved without its line loads back empty.
    std::vector<std::string> splitList(const std::string& text);
} // namespace pxr::OndraConfigImpl
