/*
 * The real wrappers pass each call straight to the libc function of the same name. Two
 * process-wide slots hold the current portable and Linux-only wrappers. Each slot creates a fresh
 * SystemCallWrapper the first time get() finds it empty. Replacing a slot puts a test double in
 * place. Restoring it stores null, so the next get() builds a new real wrapper. get() returns a
 * shared_ptr copy under the slot's mutex, so a caller keeps its wrapper alive even if a test swaps
 * the slot afterwards.
 */
#include "Common/SystemCallWrapper/SystemCallWrapper.h"

#include <mutex>
#include <unistd.h>

namespace Common::SystemCallWrapper
{
    int SystemCallWrapper::gethostname(char* name, std::size_t length) { return ::gethostname(name, length); }

    int SystemCallWrapper::poll(pollfd* fds, nfds_t count, int timeoutMilliseconds)
    {
        return ::poll(fds, count, timeoutMilliseconds);
    }

    ssize_t SystemCallWrapper::read(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); }

    int SystemCallWrapper::getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
    {
        return ::getaddrinfo(node, service, hints, result);
    }

    void SystemCallWrapper::freeaddrinfo(addrinfo* list) { ::freeaddrinfo(list); }

    // uname belongs only to ILinuxSystemCallWrapper; the portable interface has no such member.
    int SystemCallWrapper::uname(utsname* buffer) { return ::uname(buffer); }

    namespace
    {
        // One replaceable slot per interface; a caller keeps the wrapper it was given alive
        // even when a test swaps the slot meanwhile.
        template <typename Interface>
        class Slot
        {
        public:
            // The real wrapper is made on demand and converts to shared_ptr<Interface> because
            // SystemCallWrapper derives from both interfaces. The two slots therefore each create
            // their own separate instance.
            std::shared_ptr<Interface> get()
            {
                std::lock_guard lock(mutex_);
                if (!current_)
                {
                    current_ = std::make_shared<SystemCallWrapper>();
                }
                return current_;
            }
            void set(std::shared_ptr<Interface> replacement)
            {
                std::lock_guard lock(mutex_);
                current_ = std::move(replacement);
            }

        private:
            std::mutex mutex_;
            std::shared_ptr<Interface> current_;
        };

        // A function-local static is constructed on first use, and its initialisation is
        // thread-safe, so a slot exists before any caller can lock its mutex.
        Slot<ISystemCallWrapper>& portableSlot()
        {
            static Slot<ISystemCallWrapper> slot;
            return slot;
        }

        Slot<ILinuxSystemCallWrapper>& linuxSlot()
        {
            static Slot<ILinuxSystemCallWrapper> slot;
            return slot;
        }
    } // namespace

    ISystemCallWrapperSharedPtr sysCallWrapper() { return portableSlot().get(); }
    void replaceSysCallWrapper(ISystemCallWrapperSharedPtr replacement) { portableSlot().set(std::move(replacement)); }
    // Storing null rather than a new wrapper defers the rebuild to the next get().
    void restoreSysCallWrapper() { portableSlot().set(nullptr); }

    ILinuxSystemCallWrapperSharedPtr linuxSysCallWrapper() { return linuxSlot().get(); }
    void replaceLinuxSysCallWrapper(ILinuxSystemCallWrapperSharedPtr replacement)
    {
        linuxSlot().set(std::move(replacement));
    }
    void restoreLinuxSysCallWrapper() { linuxSlot().set(nullptr); }
} // namespace Common::SystemCallWrapper
