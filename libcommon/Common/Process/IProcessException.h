#pragma once

#include "Common/Exceptions/IException.h"

namespace Common::Process
{
    // A child process could not be started, or the process object was misused (no process
    // started, a second start while one runs).
    class IProcessException : public Common::Exceptions::IException
    {
    public:
        using Common::Exceptions::IException::IException;
        ~IProcessException() override;
    };
} // namespace Common::Process
