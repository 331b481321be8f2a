#pragma once

#include "Common/SystemCallWrapper/ISystemCallWrapper.h"

namespace Common::Threads
{
    // A pipe through which one thread asks another to stop: notify() writes a byte, and
    // checkForNotification() takes one without ever blocking.
    class NotifyPipe
    {
    public:
        // Throws std::system_error when no pipe can be made.
        NotifyPipe();
        ~NotifyPipe();
        NotifyPipe(const NotifyPipe&) = delete;
        NotifyPipe& operator=(const NotifyPipe&) = delete;

        void notify();

        // True when a notification was waiting; it is consumed. Never blocks.
        bool checkForNotification(const SystemCallWrapper::ISystemCallWrapperSharedPtr& sysCalls);
        bool checkForNotification();

        // For a caller that polls the pipe among its own descriptors.
        int readFd() const { return readFd_; }

    private:
        int readFd_ = -1;
        int writeFd_ = -1;
    };
} // namespace Common::Threads
