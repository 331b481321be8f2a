#pragma once

#include "pxr/ConfigOptions/ConfigOptions.h"

#include "Common/PXR/Proxy.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pxr::PxrConnection
{
    // Applies each (pattern, replacement) pair at most once, each searched after the previous
    // replacement. An empty pattern inserts its replacement at the read position; a pattern
    // not found stops the remaining pairs. Never throws.
    std::string replaceInOrder(const std::string& text, const std::vector<std::pair<std::string, std::string>>& pairs);

    // The v3 base URL: the console URL without its first "/tarvex/management/ep".
    std::string stripManagementPath(const std::string& url);

    // The proxy of the "proxy" option (Common::ProxyUtils::proxyFromString), with the
    // "proxyUsername" / "proxyPassword" options as its credentials when the text carries none
    // and both options are non-empty. Nothing when the option is absent or not a proxy.
    std::optional<Common::PXR::Proxy> getProxyFromOptions(const ConfigOptions& options);
} // namespace pxr::PxrConnection
