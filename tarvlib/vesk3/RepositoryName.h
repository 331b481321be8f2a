#pragma once

#include <string>
#include <string_view>

namespace tarvlib::vesk3
{
    // Names that come from repository documents or the update service's answer (suite file
    // names, supplement-ref `src`, package `src`) and are later joined into repository paths.
    // A safe name is not empty, not absolute, has no ".." component and no NUL byte; "/"
    // inside a name is allowed. An absolute name would replace the whole path when joined, and
    // ".." would climb out of the repository.
    bool IsSafeRepositoryName(std::string_view name) noexcept;

    // Throws std::runtime_error "Format error: unsafe <what> name '<name>'" for an unsafe name.
    // Call it where the name is joined into a path.
    void CheckRepositoryName(std::string_view name, const std::string& what);

    // A product line id (`line-id` of a package ref) names a folder of its own: the product's
    // distribution folder, its installer logs and its uninstall script. A safe line id is one
    // path component: not empty, not "." or "..", and without "/" or NUL byte.
    bool IsSafeLineId(std::string_view lineId) noexcept;

    // Throws std::runtime_error "Format error: unsafe line id '<line id>'" for an unsafe one.
    void CheckLineId(std::string_view lineId);
} // namespace tarvlib::vesk3
