/*
 * One concrete class implements both the portable and the Linux-only interfaces by calling the
 * real functions. The slots in SystemCallWrapper.cpp create an instance of it whenever no test
 * replacement is set.
 */
#pragma once

#include "Common/SystemCallWrapper/ILinuxSystemCallWrapper.h"
#include "Common/SystemCallWrapper/ISystemCallWrapper.h"

namespace Common::SystemCallWrapper
{
    // The real calls.
    class SystemCallWrapper : public ISystemCallWrapper, public ILinuxSystemCallWrapper
    {
    public:
        int gethostname(char* name, std::size_t length) override;
        int poll(pollfd* fds, nfds_t count, int timeoutMilliseconds) override;
        ssize_t read(int fd, void* buffer, std::size_t count) override;
        int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) override;
        void freeaddrinfo(addrinfo* list) override;
        int uname(utsname* buffer) override;
    };
} // namespace Common::SystemCallWrapper
