#pragma once

#include "tarvlib/zip/mz/StreamBase.h"

#include <vector>

namespace tarvlib::zip::mz
{
    // A stream over an operating-system file. Read mode opens an existing file; create mode
    // creates or truncates one (mode 0644 before the umask). The descriptor is closed by Close
    // or the destructor. Writes are gathered in a 64 KiB buffer (headers are written field by
    // field); any other call flushes it first.
    class DiskStream : public StreamBase
    {
    public:
        DiskStream() = default;
        ~DiskStream() override;
        DiskStream(const DiskStream&) = delete;
        DiskStream& operator=(const DiskStream&) = delete;

        int32_t Open(const char* path, int32_t mode) override;
        int32_t IsOpen() const override { return fd_ >= 0 ? MZ_OK : MZ_OPEN_ERROR; }
        int32_t Read(void* buffer, int32_t size) override;
        int32_t Write(const void* buffer, int32_t size) override;
        int64_t Tell() override;
        int32_t Seek(int64_t offset, int32_t origin) override;
        int32_t Close() override;

    private:
        int32_t Flush();
        int32_t WriteOut(const char* data, std::size_t size);

        int fd_ = -1;
        std::vector<char> pending_;
    };
} // namespace tarvlib::zip::mz
