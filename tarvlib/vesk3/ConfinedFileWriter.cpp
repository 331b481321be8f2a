/*
 * Writes a file under a ConfinedDirectory by creating a uniquely named temporary file in it and
 * writing to that file's descriptor. On Commit, the temporary file is renamed onto the target name
 * relative to the same directory descriptor. The committed_ flag tells the destructor whether the
 * temporary file is still there to be removed.
 */
#include "tarvlib/vesk3/ConfinedFileWriter.h"

#include "tarvlib/base/ErrorCategory.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace tarvlib::vesk3
{
    namespace
    {
        [[noreturn]] void ThrowErrno(int error, const std::string& what)
        {
            throw std::system_error(error, tarvlib::string::TarvlibErrorCategory(), what);
        }

        std::string TemporaryNameFor(const std::string& name)
        {
            // One counter serves the whole process, so two writers for the same name in one
            // process get distinct names, e.g. "~config.xml~1234~1.tmp" and then
            // "~config.xml~1234~2.tmp".
            static std::atomic<unsigned long> counter{0};
            return "~" + name + "~" + std::to_string(::getpid()) + "~" + std::to_string(++counter) + ".tmp";
        }
    } // namespace

    // tempName_ is built from name_, which works because name_ is declared before it and is
    // initialised first.
    ConfinedFileWriter::ConfinedFileWriter(ConfinedDirectory directory, std::string name)
        : directory_(std::move(directory)), name_(std::move(name)), tempName_(TemporaryNameFor(name_))
    {
        // O_EXCL fails if the name already exists, so a leftover file or a link under it is never
        // reused. The 0666 mode is reduced by the umask.
        fd_ = tarvlib::raii::FileDescriptor(::openat(
            directory_.Fd(), tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd_)
        {
            ThrowErrno(errno, "Cannot create " + (directory_.Path() / tempName_).native());
        }
    }

    ConfinedFileWriter::~ConfinedFileWriter()
    {
        if (!committed_)
        {
            // The descriptor is closed before unlinking, and unlinkat failures are ignored here.
            fd_.Reset();
            ::unlinkat(directory_.Fd(), tempName_.c_str(), 0);
        }
    }

    void ConfinedFileWriter::Write(std::string_view data)
    {
        while (!data.empty())
        {
            const ssize_t written = ::write(fd_.Get(), data.data(), data.size());
            // An interrupted write is retried. A partial write advances past the stored bytes and
            // loops for the rest.
            if (written < 0 && errno == EINTR)
            {
                continue;
            }
            if (written <= 0)
            {
                // A write that stores nothing without an error would loop for ever: report it.
                ThrowErrno(written < 0 ? errno : EIO, "Cannot write " + (directory_.Path() / tempName_).native());
            }
            data.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    void ConfinedFileWriter::Commit()
    {
        // If the rename fails, committed_ stays false and the destructor removes the temporary
        // file.
        tarvlib::raii::Close(fd_);
        // Both names are resolved against the same directory descriptor, so the rename stays
        // within that directory and replaces any entry already under the name.
        if (::renameat(directory_.Fd(), tempName_.c_str(), directory_.Fd(), name_.c_str()) != 0)
        {
            ThrowErrno(errno, "Cannot rename into " + Target().native());
        }
        committed_ = true;
    }
} // namespace tarvlib::vesk3
