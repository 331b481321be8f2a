#pragma once

#include <cstdint>

// Result codes of the zip layer. Negative values are errors; the numbering follows the
// minizip-ng convention so that codes reported to callers keep their usual meaning.
namespace tarvlib::zip::mz
{
    inline constexpr int32_t MZ_OK = 0;
    inline constexpr int32_t MZ_STREAM_ERROR = -1;
    inline constexpr int32_t MZ_DATA_ERROR = -3;
    inline constexpr int32_t MZ_MEM_ERROR = -4;
    inline constexpr int32_t MZ_BUF_ERROR = -5;
    inline constexpr int32_t MZ_VERSION_ERROR = -6;
    inline constexpr int32_t MZ_END_OF_LIST = -100;
    inline constexpr int32_t MZ_END_OF_STREAM = -101;
    inline constexpr int32_t MZ_PARAM_ERROR = -102;
    inline constexpr int32_t MZ_FORMAT_ERROR = -103;
    inline constexpr int32_t MZ_INTERNAL_ERROR = -104;
    inline constexpr int32_t MZ_CRC_ERROR = -105;
    inline constexpr int32_t MZ_CRYPT_ERROR = -106;
    inline constexpr int32_t MZ_EXIST_ERROR = -107;
    inline constexpr int32_t MZ_PASSWORD_ERROR = -108;
    inline constexpr int32_t MZ_SUPPORT_ERROR = -109;
    inline constexpr int32_t MZ_HASH_ERROR = -110;
    inline constexpr int32_t MZ_OPEN_ERROR = -111;
    inline constexpr int32_t MZ_CLOSE_ERROR = -112;
    inline constexpr int32_t MZ_SEEK_ERROR = -113;
    inline constexpr int32_t MZ_TELL_ERROR = -114;
    inline constexpr int32_t MZ_READ_ERROR = -115;
    inline constexpr int32_t MZ_WRITE_ERROR = -116;
    inline constexpr int32_t MZ_SIGN_ERROR = -117;
    inline constexpr int32_t MZ_SYMLINK_ERROR = -118;
    // Ours: a decoder would need more memory than the configured limit allows.
    inline constexpr int32_t MZ_MEMORY_LIMIT_ERROR = -119;

    // The text of a code without the code itself ("Password error"); "Unknown error" otherwise.
    const char* ErrorText(int32_t code);
} // namespace tarvlib::zip::mz
