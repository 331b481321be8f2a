/*
 * Turns a result code into fixed English text for messages. The strings are literals, so the
 * caller neither frees nor copies them, and they stay valid for the whole run. Each code declared
 * beside MzError has its own case.
 */
#include "tarvlib/zip/mz/MzError.h"

namespace tarvlib::zip::mz
{
    const char* ErrorText(int32_t code)
    {
        switch (code)
        {
        case MZ_OK: return "Ok";
        // These low codes keep their zlib wording even when another layer returns them.
        case MZ_STREAM_ERROR: return "Zlib stream error";
        case MZ_DATA_ERROR: return "Zlib data error";
        case MZ_MEM_ERROR: return "Zlib memory error";
        case MZ_BUF_ERROR: return "Zlib buffer error";
        case MZ_VERSION_ERROR: return "Zlib version error";
        case MZ_END_OF_LIST: return "End of list";
        case MZ_END_OF_STREAM: return "End of stream";
        case MZ_PARAM_ERROR: return "Invalid parameter";
        case MZ_FORMAT_ERROR: return "Format error";
        case MZ_INTERNAL_ERROR: return "Internal error";
        case MZ_CRC_ERROR: return "CRC error: corrupt file?";
        case MZ_CRYPT_ERROR: return "Crypt error";
        case MZ_EXIST_ERROR: return "Record does not exist: corrupt file?";
        case MZ_PASSWORD_ERROR: return "Password error";
        case MZ_SUPPORT_ERROR: return "Support error";
        case MZ_HASH_ERROR: return "Hash error";
        case MZ_OPEN_ERROR: return "Open() error";
        case MZ_CLOSE_ERROR: return "Close() error";
        case MZ_SEEK_ERROR: return "Seek() error";
        case MZ_TELL_ERROR: return "Tell() error";
        case MZ_READ_ERROR: return "Read() error";
        case MZ_WRITE_ERROR: return "Write() error";
        case MZ_SIGN_ERROR: return "Signature error";
        case MZ_SYMLINK_ERROR: return "Symlink error";
        case MZ_MEMORY_LIMIT_ERROR: return "Memory limit error: decompressing needs more memory than allowed";
        // Positive values, such as byte counts returned by Read, land here, and so does any
        // negative code not listed above.
        default: return "Unknown error";
        }
    }
} // namespace tarvlib::zip::mz
