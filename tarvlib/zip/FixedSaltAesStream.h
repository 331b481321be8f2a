#pragma once

#include "tarvlib/zip/mz/WinZipAesStream.h"

namespace tarvlib::zip
{
    // WinZip AES layer for reproducible archives: in write mode the salt is the one set with
    // SetSalt (its first 4 * (strength + 1) bytes), never a random one; a missing or short salt
    // makes Open fail with MZ_PARAM_ERROR. Reading is the ordinary WinZip AES read.
    class FixedSaltAesStream : public mz::WinZipAesStream
    {
    protected:
        bool AllowsRandomSalt() const override { return false; }
    };
} // namespace tarvlib::zip
