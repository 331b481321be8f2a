#pragma once

#include "tarvlib/vesk3/TempFile.h"

#include "tarvlib/base/FileDescriptor.h"

#include <cstddef>

namespace tarvlib::vesk3
{
    // A TempFile that creates its temporary file (mode 0600) and writes to it. Calling order:
    // construct, Write any number of times, Flush, tarvlib::raii::Close(Descriptor()), Commit.
    // An exception anywhere before Commit leaves the cleanup to the destructor.
    class TempFileWriter : public TempFile
    {
    public:
        explicit TempFileWriter(const std::filesystem::path& target);
        ~TempFileWriter() override;

        TempFileWriter(TempFileWriter&&) noexcept = default;
        TempFileWriter& operator=(TempFileWriter&&) noexcept = default;

        // Stores the whole buffer or throws std::runtime_error; a short write is continued,
        // never taken as success.
        void Write(const void* data, std::size_t size);
        // Forces the data to stable storage (fsync).
        void Flush();

        tarvlib::raii::FileDescriptor& Descriptor() { return fd_; }

    private:
        tarvlib::raii::FileDescriptor fd_;
    };
} // namespace tarvlib::vesk3
