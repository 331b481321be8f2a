#pragma once

#include <cstddef>
#include <memory>
#include <netdb.h>
#include <poll.h>
#include <sys/types.h>

namespace Common::SystemCallWrapper
{
    // The system calls that code above the library makes directly, behind an interface so
    // that tests can make them fail.
    class ISystemCallWrapper
    {
    public:
        virtual ~ISystemCallWrapper() = default;
        virtual int gethostname(char* name, std::size_t length) = 0;
        virtual int poll(pollfd* fds, nfds_t count, int timeoutMilliseconds) = 0;
        virtual ssize_t read(int fd, void* buffer, std::size_t count) = 0;
        // Name resolution: a list from getaddrinfo is released with this wrapper's
        // freeaddrinfo, so that a test double can hand out lists of its own.
        virtual int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) = 0;
        virtual void freeaddrinfo(addrinfo* list) = 0;
    };

    using ISystemCallWrapperSharedPtr = std::shared_ptr<ISystemCallWrapper>;

    // The process's wrapper: the real calls unless a test has replaced it.
    ISystemCallWrapperSharedPtr sysCallWrapper();
    void replaceSysCallWrapper(ISystemCallWrapperSharedPtr replacement);
    void restoreSysCallWrapper();
} // namespace Common::SystemCallWrapper
