#pragma once

#include <memory>
#include <sys/utsname.h>

namespace Common::SystemCallWrapper
{
    // Linux-only calls, apart from the portable ones of ISystemCallWrapper.
    class ILinuxSystemCallWrapper
    {
    public:
        virtual ~ILinuxSystemCallWrapper() = default;
        virtual int uname(utsname* buffer) = 0;
    };

    using ILinuxSystemCallWrapperSharedPtr = std::shared_ptr<ILinuxSystemCallWrapper>;

    ILinuxSystemCallWrapperSharedPtr linuxSysCallWrapper();
    void replaceLinuxSysCallWrapper(ILinuxSystemCallWrapperSharedPtr replacement);
    void restoreLinuxSysCallWrapper();
} // namespace Common::SystemCallWrapper
