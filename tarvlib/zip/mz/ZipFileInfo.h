#pragma once

#include <cstdint>
#include <ctime>

namespace tarvlib::zip::mz
{
    inline constexpr uint16_t MZ_ZIP_FLAG_ENCRYPTED = 0x0001;
    inline constexpr uint16_t MZ_ZIP_FLAG_LZMA_EOS_MARKER = 0x0002;
    inline constexpr uint16_t MZ_ZIP_FLAG_DATA_DESCRIPTOR = 0x0008;

    inline constexpr uint16_t MZ_COMPRESS_METHOD_STORE = 0;
    inline constexpr uint16_t MZ_COMPRESS_METHOD_DEFLATE = 8;
    inline constexpr uint16_t MZ_COMPRESS_METHOD_LZMA = 14;
    inline constexpr uint16_t MZ_COMPRESS_METHOD_AES = 99;

    inline constexpr uint16_t MZ_ZIP_EXTENSION_ZIP64 = 0x0001;
    inline constexpr uint16_t MZ_ZIP_EXTENSION_AES = 0x9901;

    // One entry's central-directory record. For WinZip AES entries `compression_method` is the
    // actual method from the AES extra field (not 99) and `aes_version` is 1 or 2. The pointers
    // point into the reader's memory for the current entry: valid until the reader moves on.
    // `filename` and `comment` are NUL-terminated; `extrafield` is `extrafield_size` bytes.
    struct mz_zip_file
    {
        uint16_t version_madeby = 0;
        uint16_t version_needed = 0;
        uint16_t flag = 0;
        uint16_t compression_method = 0;
        time_t modified_date = 0;
        uint32_t crc = 0;
        int64_t compressed_size = 0;
        int64_t uncompressed_size = 0;
        uint16_t filename_size = 0;
        uint16_t extrafield_size = 0;
        uint16_t comment_size = 0;
        uint32_t disk_number = 0;
        int64_t disk_offset = 0;
        uint16_t internal_fa = 0;
        uint32_t external_fa = 0;

        const char* filename = nullptr;
        const uint8_t* extrafield = nullptr;
        const char* comment = nullptr;

        uint16_t zip64 = 0;
        uint16_t aes_version = 0;
        uint8_t aes_strength = 0;
    };
} // namespace tarvlib::zip::mz

namespace tarvlib::zip
{
    // The record under the name the zip API uses.
    using mz::mz_zip_file;
} // namespace tarvlib::zip
