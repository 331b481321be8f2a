/*
 * The constructor creates a non-blocking, close-on-exec pipe and the destructor closes both ends.
 * notify() writes one byte. checkForNotification() polls with a zero timeout and reads one byte
 * through the system-call wrapper, so tests can make poll or read fail. Each check consumes one
 * byte, so n notifications answer n checks as long as the pipe never filled.
 */
#include "Common/Threads/NotifyPipe.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace Common::Threads
{
    NotifyPipe::NotifyPipe()
    {
        int ends[2];
        // O_NONBLOCK lets write fail with EAGAIN on a full pipe, which ends the loop in notify()
        // instead of blocking the caller. O_CLOEXEC keeps both ends out of exec'd children.
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        {
            throw std::system_error(errno, std::generic_category(), "Failed to create notify pipe");
        }
        readFd_ = ends[0];
        writeFd_ = ends[1];
    }

    NotifyPipe::~NotifyPipe()
    {
        ::close(readFd_);
        ::close(writeFd_);
    }

    void NotifyPipe::notify()
    {
        const char byte = '1';
        // A full pipe already holds notifications enough; nothing is lost by not adding one.
        while (::write(writeFd_, &byte, 1) < 0 && errno == EINTR)
        {
        }
    }

    bool NotifyPipe::checkForNotification(const SystemCallWrapper::ISystemCallWrapperSharedPtr& sysCalls)
    {
        pollfd fd{ readFd_, POLLIN, 0 };
        // A poll result of 0 (nothing ready) or -1 (error), or revents lacking POLLIN, all count
        // as no notification.
        if (sysCalls->poll(&fd, 1, 0) <= 0 || (fd.revents & POLLIN) == 0)
        {
            return false;
        }
        char byte = 0;
        // Only a read of exactly one byte counts. The read end is non-blocking, so the read
        // returns -1 rather than waiting if the byte is already gone.
        return sysCalls->read(readFd_, &byte, 1) == 1;
    }

    bool NotifyPipe::checkForNotification()
    {
        return checkForNotification(SystemCallWrapper::sysCallWrapper());
    }
} // namespace Common::Threads
