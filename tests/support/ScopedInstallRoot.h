#pragma once

#include "tests/support/TempDir.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace TestSupport
{
    // Points the installation root (TARVEX_INSTALL, read by the path manager at every call)
    // at a fresh temporary directory for the life of the object, then restores the variable.
    class ScopedInstallRoot
    {
    public:
        ScopedInstallRoot() : root_("tarvex-install")
        {
            if (const char* old = std::getenv(variable))
            {
                previous_ = old;
            }
            ::setenv(variable, root_.str().c_str(), 1);
        }
        ~ScopedInstallRoot()
        {
            if (previous_)
            {
                ::setenv(variable, previous_->c_str(), 1);
            }
            else
            {
                ::unsetenv(variable);
            }
        }
        ScopedInstallRoot(const ScopedInstallRoot&) = delete;
        ScopedInstallRoot& operator=(const ScopedInstallRoot&) = delete;

        const TempDir& dir() const { return root_; }
        std::string str() const { return root_.str(); }

    private:
        static constexpr const char* variable = "TARVEX_INSTALL";
        TempDir root_;
        std::optional<std::string> previous_;
    };
} // namespace TestSupport
