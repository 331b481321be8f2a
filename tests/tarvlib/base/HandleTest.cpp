/*
 * Tests the RAII holders for POSIX descriptors and C streams. A move leaves the source empty, and
 * leaving scope closes whatever is held. The free Close function closes at once, empties the
 * holder, and reports a failed close as std::system_error in the tarvlib category.
 */
#include "tarvlib/base/ErrorCategory.h"
#include "tarvlib/base/FileDescriptor.h"
#include "tarvlib/base/FileStream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace tarvlib::raii;

namespace
{
    // F_GETFD fails with EBADF on a closed descriptor, so this tells whether the number is still
    // open without changing it.
    bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

    int openDevNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }
} // namespace

TEST(FileDescriptor, ReleasingAHolderClosesItsDescriptorOnce)
{
    int raw = -1;
    {
        FileDescriptor fd(openDevNull());
        raw = fd.Get();
        ASSERT_TRUE(isOpen(raw));
        FileDescriptor moved(std::move(fd));
        // The moved-from holder reads -1, so only `moved` closes the descriptor when the block
        // ends.
        EXPECT_EQ(fd.Get(), -1);
        EXPECT_EQ(moved.Get(), raw);
    }
    EXPECT_FALSE(isOpen(raw));
    EXPECT_FALSE(FileDescriptor().IsValid());
}

TEST(FileDescriptor, CloseLeavesTheHolderEmptyAndReportsFailures)
{
    FileDescriptor fd(openDevNull());
    const int raw = fd.Get();
    Close(fd);
    EXPECT_EQ(fd.Get(), -1);
    EXPECT_FALSE(isOpen(raw));
    EXPECT_NO_THROW(Close(fd));  // nothing held, nothing closed

    // Close above already closed raw, so this holder wraps a number that is no longer open.
    FileDescriptor stale(raw);   // already closed behind the holder's back
    try
    {
        Close(stale);
        FAIL() << "closing a stale descriptor must throw";
    }
    catch (const std::system_error& e)
    {
        EXPECT_EQ(e.code().value(), EBADF);
        EXPECT_EQ(&e.code().category(), &tarvlib::string::TarvlibErrorCategory());
    }
    // The holder is emptied even when closing fails, so its destructor will not try the same
    // number again.
    EXPECT_EQ(stale.Get(), -1);
}

TEST(FileDescriptor, TraitsCloseIsTheSameCloser)
{
    const int raw = openDevNull();
    FileDescriptor_::Traits::Close(raw);
    EXPECT_FALSE(isOpen(raw));
    // -1 means nothing is held, and closing it does nothing.
    EXPECT_NO_THROW(FileDescriptor_::Traits::Close(-1));
}

TEST(FileStream, CloseFlushesAndEmptiesTheHolder)
{
    char path[] = "/tmp/tarvlib-stream-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    FileStream stream(std::fopen(path, "wb"));
    ASSERT_TRUE(stream);
    std::fputs("written", stream.Get());
    Close(stream);
    EXPECT_EQ(stream.Get(), nullptr);
    std::FILE* in = std::fopen(path, "rb");
    char buffer[16] = {};
    // Reading seven bytes shows that Close flushed the buffered "written" before the file was
    // reopened.
    EXPECT_EQ(std::fread(buffer, 1, sizeof(buffer), in), 7u);
    std::fclose(in);
    ::unlink(path);
}

TEST(FileStream, AFailedLastWriteIsReported)
{
    FileStream stream(std::fopen("/dev/full", "wb"));
    ASSERT_TRUE(stream);
    std::fputs("no room", stream.Get());
    // The write only fills the stream buffer; /dev/full rejects it when fclose flushes, and that
    // failure must throw. Release hands the pointer over so the holder does not close it a second
    // time.
    EXPECT_THROW(FileStream_::Traits::Close(stream.Release()), std::system_error);
}
