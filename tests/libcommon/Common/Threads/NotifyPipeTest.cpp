/*
 * Checks NotifyPipe. Each notify call records one notification, and checkForNotification later
 * reports it once without blocking. The check uses either a wrapper passed in or the replaceable
 * global wrapper. When a wrapper's calls all fail, the check reports nothing. A pending
 * notification is still there once the real wrapper is restored.
 */
#include "Common/SystemCallWrapper/ISystemCallWrapper.h"
#include "Common/Threads/NotifyPipe.h"

#include <gtest/gtest.h>

#include <thread>

using Common::Threads::NotifyPipe;
using namespace Common::SystemCallWrapper;

TEST(NotifyPipe, EachNotificationIsSeenOnceWithoutBlocking)
{
    NotifyPipe pipe;
    EXPECT_FALSE(pipe.checkForNotification());
    // The notification is sent from another thread, joined before checking, so it must cross
    // threads.
    std::thread other([&] { pipe.notify(); });
    other.join();
    EXPECT_TRUE(pipe.checkForNotification(sysCallWrapper()));
    EXPECT_FALSE(pipe.checkForNotification());
    pipe.notify();
    pipe.notify();
    // Two notify calls give two true results and then false, so notifications are counted rather
    // than merged.
    EXPECT_TRUE(pipe.checkForNotification());
    EXPECT_TRUE(pipe.checkForNotification());
    EXPECT_FALSE(pipe.checkForNotification());
}

TEST(NotifyPipe, AFailingPollCountsAsNoNotification)
{
    class FailingPoll : public ISystemCallWrapper
    {
    public:
        int gethostname(char*, std::size_t) override { return -1; }
        int poll(pollfd*, nfds_t, int) override { return -1; }
        ssize_t read(int, void*, std::size_t) override { return -1; }
        int getaddrinfo(const char*, const char*, const addrinfo*, addrinfo**) override { return EAI_FAIL; }
        void freeaddrinfo(addrinfo*) override {}
    };
    NotifyPipe pipe;
    pipe.notify();
    // The notification is already written before the failing wrapper is installed, so only the
    // failed poll hides it.
    replaceSysCallWrapper(std::make_shared<FailingPoll>());
    EXPECT_FALSE(pipe.checkForNotification());
    restoreSysCallWrapper();
    // The failed check consumed nothing, so the earlier notification is still reported.
    EXPECT_TRUE(pipe.checkForNotification());
}
