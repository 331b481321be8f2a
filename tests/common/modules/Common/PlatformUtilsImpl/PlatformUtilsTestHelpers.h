/*
 * Builds PlatformUtils objects and swaps in test doubles for its file system and system-call
 * wrappers. installFileSystem hands a NiceMock file system to a ScopedReplaceFileSystem kept in
 * the caller's optional. That mock is preset so that /etc/os-release is present only when lines
 * are given. ScopedFakeSystemCalls installs a FakeSystemCalls and a FakeUname as the global
 * wrappers and restores the real ones when it is destroyed. Tests keep the shared pointers and
 * edit the fakes' public fields between calls.
 */
#pragma once

#include "Common/FileSystem/ScopedReplaceFileSystem.h"
#include "Common/PlatformUtilsImpl/PlatformUtils.h"
#include "Common/SystemCallWrapper/ILinuxSystemCallWrapper.h"
#include "Common/SystemCallWrapper/ISystemCallWrapper.h"
#include "Common/Threads/NotifyPipe.h"
#include "tests/support/MockFileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace PlatformUtilsTest
{
    using ::testing::NiceMock;

    // Each platform gets its own NotifyPipe, and cloud endpoints are default-constructed unless
    // given.
    inline std::shared_ptr<Common::PlatformUtilsImpl::PlatformUtils> makePlatformUtils(
        Common::PlatformUtilsImpl::CloudMetadataEndpoints endpoints = {})
    {
        return std::make_shared<Common::PlatformUtilsImpl::PlatformUtils>(
            std::make_shared<Common::Threads::NotifyPipe>(), std::move(endpoints));
    }

    // A replaceable file system whose /etc/os-release holds the given lines (absent when
    // nothing is given); every other path is absent unless a test says otherwise.
    inline NiceMock<TestSupport::MockFileSystem>* installFileSystem(
        std::optional<Common::FileSystem::ScopedReplaceFileSystem>& scope,
        std::optional<std::vector<std::string>> osRelease)
    {
        auto fileSystem = std::make_unique<NiceMock<TestSupport::MockFileSystem>>();
        // The raw pointer is owned by scope once moved in, so it is usable only while scope holds
        // this file system.
        auto* raw = fileSystem.get();
        ON_CALL(*raw, isFile("/etc/os-release")).WillByDefault(::testing::Return(osRelease.has_value()));
        ON_CALL(*raw, readLines("/etc/os-release")).WillByDefault(::testing::Return(osRelease.value_or(std::vector<std::string>{})));
        // Every path reports a modification time of -1.
        ON_CALL(*raw, lastModifiedTime(::testing::_)).WillByDefault(::testing::Return(-1));
        // Emplacing destroys any file system the optional already held before installing the new
        // one.
        scope.emplace(std::move(fileSystem));
        return raw;
    }

    // gethostname and getaddrinfo as a test scripts them; poll and read are the real ones.
    class FakeSystemCalls : public Common::SystemCallWrapper::ISystemCallWrapper
    {
    public:
        // Default returned by gethostname; the FQDN tests fall back to it when resolution fails.
        std::string hostname = "web01";
        // gethostname fails with this errno while the buffer is smaller than the size.
        int hostnameErrno = 0;
        // Zero means no threshold: every call fails while hostnameErrno is set.
        std::size_t hostnameFailsBelow = 0;
        // Records length + 1 for each call, so a call made with length 1023 is logged as a
        // 1024-byte buffer.
        std::vector<std::size_t> hostnameBufferSizes;
        // Canonical name getaddrinfo gives; nothing: it fails.
        std::optional<std::string> canonicalName;
        // Counts freeaddrinfo calls so tests can check each successful lookup is freed.
        int freedLists = 0;

        int gethostname(char* name, std::size_t length) override
        {
            hostnameBufferSizes.push_back(length + 1);
            // For example, with hostnameFailsBelow 4096, a 2048-byte buffer fails and a 4096-byte
            // one succeeds.
            if (hostnameErrno != 0 && (hostnameFailsBelow == 0 || length + 1 < hostnameFailsBelow))
            {
                errno = hostnameErrno;
                return -1;
            }
            std::strncpy(name, hostname.c_str(), length);
            return 0;
        }
        int poll(pollfd* fds, nfds_t count, int timeout) override { return ::poll(fds, count, timeout); }
        ssize_t read(int fd, void* buffer, std::size_t count) override { return ::read(fd, buffer, count); }
        int getaddrinfo(const char*, const char*, const addrinfo*, addrinfo** result) override
        {
            if (!canonicalName)
            {
                return EAI_NONAME;
            }
            // The result is a single zeroed entry whose only set member is the strdup'd canonical
            // name, which freeaddrinfo below releases together with the entry.
            auto* list = static_cast<addrinfo*>(std::calloc(1, sizeof(addrinfo)));
            list->ai_canonname = ::strdup(canonicalName->c_str());
            *result = list;
            return 0;
        }
        void freeaddrinfo(addrinfo* list) override
        {
            ++freedLists;
            std::free(list->ai_canonname);
            std::free(list);
        }
    };

    // uname as a test scripts it.
    class FakeUname : public Common::SystemCallWrapper::ILinuxSystemCallWrapper
    {
    public:
        std::string sysname = "Linux";
        // Used by hostname tests that do not set it; its dot shows the short-name cut.
        std::string nodename = "web01.example";
        std::string release = "6.1.0-18-amd64";
        std::string machine = "x86_64";
        int failWithErrno = 0;

        // When failWithErrno is set, errno is set and -1 returned, as the real uname does on
        // failure; otherwise the four scripted strings are copied in.
        int uname(utsname* buffer) override
        {
            if (failWithErrno != 0)
            {
                errno = failWithErrno;
                return -1;
            }
            std::strcpy(buffer->sysname, sysname.c_str());
            std::strcpy(buffer->nodename, nodename.c_str());
            std::strcpy(buffer->release, release.c_str());
            std::strcpy(buffer->machine, machine.c_str());
            return 0;
        }
    };

    // Puts fake system calls in place for its lifetime.
    class ScopedFakeSystemCalls
    {
    public:
        ScopedFakeSystemCalls() :
            calls(std::make_shared<FakeSystemCalls>()), uname(std::make_shared<FakeUname>())
        {
            // Both wrappers are replaced globally, so every PlatformUtils call made meanwhile uses
            // these fakes.
            Common::SystemCallWrapper::replaceSysCallWrapper(calls);
            Common::SystemCallWrapper::replaceLinuxSysCallWrapper(uname);
        }
        ~ScopedFakeSystemCalls()
        {
            Common::SystemCallWrapper::restoreSysCallWrapper();
            Common::SystemCallWrapper::restoreLinuxSysCallWrapper();
        }
        // Copying is disabled so that the restore in the destructor runs only once.
        ScopedFakeSystemCalls(const ScopedFakeSystemCalls&) = delete;
        ScopedFakeSystemCalls& operator=(const ScopedFakeSystemCalls&) = delete;

        std::shared_ptr<FakeSystemCalls> calls;
        std::shared_ptr<FakeUname> uname;
    };
} // namespace PlatformUtilsTest
