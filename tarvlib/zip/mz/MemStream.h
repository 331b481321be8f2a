#pragma once

#include "tarvlib/zip/mz/StreamBase.h"

#include <vector>

namespace tarvlib::zip::mz
{
    // A stream over memory. Read mode reads a borrowed buffer in place (SetBuffer, which must
    // outlive the stream). Create mode writes into a growing buffer of its own.
    class MemStream : public StreamBase
    {
    public:
        void SetBuffer(const void* buffer, int32_t size);

        int32_t Open(const char* path, int32_t mode) override;
        int32_t IsOpen() const override { return open_ ? MZ_OK : MZ_OPEN_ERROR; }
        int32_t Read(void* buffer, int32_t size) override;
        int32_t Write(const void* buffer, int32_t size) override;
        int64_t Tell() override { return position_; }
        int32_t Seek(int64_t offset, int32_t origin) override;
        int32_t Close() override;

        // The bytes written in create mode.
        const std::vector<char>& Written() const { return owned_; }

    private:
        int64_t Size() const;
        const char* Data() const;

        const char* borrowed_ = nullptr;
        int32_t borrowedSize_ = 0;
        std::vector<char> owned_;
        bool growable_ = false;
        bool open_ = false;
        int64_t position_ = 0;
    };
} // namespace tarvlib::zip::mz
