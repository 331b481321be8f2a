/*
 * Builds an archive in one forward pass over a disk stream. Each Entry call writes a local header
 * before any data is known; its EntryWriter streams the data, and a data descriptor after the data
 * carries CRC and sizes. Every finished entry appends its central-directory record to an in-memory
 * stream. Close copies that stream after the last entry and writes the end record with the entry
 * count and the directory's size and offset. WriteHeader serves both local and central headers, so
 * both share field order and extra fields, and values beyond the 32-bit fields throw rather than
 * switch to Zip64.
 */
#include "tarvlib/zip/ZipWriter.h"
#include "tarvlib/zip/mz/ZipRecordSignatures.h"

#include "tarvlib/base/ErrorCategory.h"
#include "tarvlib/file/PathNames.h"
#include "tarvlib/zip/FixedSaltAesStream.h"
#include "tarvlib/zip/ZipWriterIo.h"
#include "tarvlib/zip/mz/DeflateStream.h"
#include "tarvlib/zip/mz/DiskStream.h"
#include "tarvlib/zip/mz/LzmaStream.h"
#include "tarvlib/zip/mz/MemStream.h"
#include "tarvlib/zip/mz/RawStream.h"
#include "tarvlib/zip/mz/StreamIo.h"

#include <gsl/narrow>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace tarvlib::zip
{
    using namespace detail;
    using mz::CENTRAL_SIGNATURE;
    using mz::DESCRIPTOR_SIGNATURE;
    using mz::END_SIGNATURE;
    using mz::LOCAL_SIGNATURE;

    namespace
    {
        // The hash extra field's id, also read back by GetHashExtraField; its data is 36 bytes: 2
        // for the algorithm, 2 for the digest size and the 32-byte digest.
        constexpr uint16_t HASH_FIELD_ID = 0x1A51;
        constexpr uint16_t HASH_FIELD_SIZE = 36;
        constexpr uint16_t SHA256_ALGORITHM = 23;
        constexpr uint16_t SHA256_SIZE = 32;
        // Data size of the AES extra field: 2 for the version, 2 for the vendor id, 1 for the
        // strength and 2 for the real compression method.
        constexpr uint16_t AES_FIELD_SIZE = 7;
        constexpr uint8_t AES_STRENGTH = 3;
        // Largest size or offset written into a 32-bit header field; WriteHeader throws above it.
        constexpr int64_t MAX_ENTRY_VALUE = 0xFFFFFFFE;
        constexpr uint32_t EXTERNAL_ATTRIBUTES = 0x01800000; // 0600, no file-type bits
        // LZMA settings for Entry: level 9 selects LZMA_EXTREME_PRESET_0, any other level the
        // default preset.
        constexpr int64_t LZMA_EXTREME_PRESET_0 = 0x80000000;
        constexpr int64_t LZMA_DEFAULT_PRESET = 6;

        // Builds the general-purpose flag: the caller's bits, the data-descriptor bit on every
        // entry, the encrypted bit when a password is set, and a per-method bit. Example: deflate
        // at level 9 with a password gives the caller's bits | DATA_DESCRIPTOR | ENCRYPTED |
        // 0x0002.
        uint16_t FlagFor(const ZipWriter::EntryOptions& options)
        {
            uint16_t flag = options.flag | mz::MZ_ZIP_FLAG_DATA_DESCRIPTOR;
            if (options.password)
            {
                flag |= mz::MZ_ZIP_FLAG_ENCRYPTED;
            }
            if (options.compressionMethod == mz::MZ_COMPRESS_METHOD_LZMA)
            {
                flag |= mz::MZ_ZIP_FLAG_LZMA_EOS_MARKER;
            }
            else if (options.compressionMethod == mz::MZ_COMPRESS_METHOD_DEFLATE)
            {
                // Deflate's compression-option bits: maximum, fast, super fast.
                if (options.level == 8 || options.level == 9)
                {
                    flag |= 0x0002;
                }
                else if (options.level == 2)
                {
                    flag |= 0x0004;
                }
                else if (options.level == 1)
                {
                    flag |= 0x0006;
                }
            }
            return flag;
        }

        // LZMA entries get 63 with or without a password, other encrypted entries 51, all others
        // 20; the value goes into both local and central headers.
        uint16_t VersionNeededFor(const ZipWriter::EntryOptions& options)
        {
            if (options.compressionMethod == mz::MZ_COMPRESS_METHOD_LZMA)
            {
                return 63;
            }
            return options.password ? 51 : 20;
        }

        // Like ZipReader's helper, but a failed allocation throws with the zip-layer code
        // MZ_MEM_ERROR instead of errno.
        template <typename T> std::unique_ptr<T> CreateStream(const char* message)
        {
            auto created = std::unique_ptr<T>(new (std::nothrow) T());
            if (!created)
            {
                ThrowZipError(mz::MZ_MEM_ERROR, message);
            }
            return created;
        }
    } // namespace

    // Only opens the output file; nothing is written until the first Entry or Close.
    ZipWriter::ZipWriter(const std::filesystem::path& path)
    {
        file_ = std::unique_ptr<mz::DiskStream>(new (std::nothrow) mz::DiskStream());
        if (!file_)
        {
            throw std::system_error(ENOMEM, tarvlib::string::TarvlibErrorCategory(), "Failed to create new zip stream");
        }
        if (const int32_t rc = file_->Open(path.c_str(), mz::MZ_OPEN_MODE_WRITE | mz::MZ_OPEN_MODE_CREATE);
            rc != mz::MZ_OK)
        {
            ThrowZipError(rc, "Failed to create zip file");
        }
    }

    // Writes the central directory and end record unless Close got as far as closing the file;
    // after that file_ is null and this returns early.
    ZipWriter::~ZipWriter()
    {
        try
        {
            Close();
        }
        catch (...)
        {
            // A destructor must not throw; an explicit Close reports the failure.
        }
    }

    ZipWriter::EntryWriter ZipWriter::Entry(const std::filesystem::path& name, const EntryOptions& options, bool raw)
    {
        tarvlib::filesystem::ToUtf8Path(name); // refuses names that are not UTF-8
        std::string stored = tarvlib::filesystem::GenericString(name);

        mz_zip_file header;
        header.compression_method = options.compressionMethod;
        header.flag = FlagFor(options);
        header.version_needed = VersionNeededFor(options);
        header.external_fa = EXTERNAL_ATTRIBUTES;
        // gsl::narrow throws when the stored name is longer than 65535 bytes, the limit of the
        // 16-bit name length field.
        header.filename_size = gsl::narrow<uint16_t>(stored.size());
        // The local header's offset, later written into the central record; the next line passes a
        // negative Tell result on as the failure code and maps any valid offset to 0.
        header.disk_offset = file_->Tell();
        CheckZip(static_cast<int32_t>(std::min<int64_t>(header.disk_offset, 0)), "Failed to get zip file position");
        // The local header goes out before any data, with CRC and sizes not yet known, which is
        // why FlagFor sets the data-descriptor bit on every entry.
        WriteHeader(*file_, stored, header, true, std::nullopt);
        // Raw entries take CRC and plain size from the caller after the local header is written;
        // Finish counts only their compressed size.
        if (raw)
        {
            header.crc = options.crc32;
            header.uncompressed_size = static_cast<int64_t>(options.uncompressedSize);
        }

        EntryWriter entry(this, raw, std::move(stored), header);
        entry.finished_ = true; // until its streams are set up, nothing is left to finish
        // The encryption layer: a pass-through stream for raw entries, whose bytes arrive already
        // encrypted, and for entries without a password; otherwise AES with the caller's password
        // and salt.
        if (raw || !options.password)
        {
            entry.encryption_ = CreateStream<mz::RawStream>("Failed to create pass-through encryption stream");
        }
        else
        {
            // A password without a salt throws before any stream is created.
            if (!options.salt)
            {
                throw std::invalid_argument("AES encryption requires a salt value");
            }
            auto aes = CreateStream<FixedSaltAesStream>("Failed to create WinZip AES encryption stream");
            aes->SetPassword(options.password->c_str());
            aes->SetStrength(AES_STRENGTH);
            aes->SetSalt(options.salt->data(), gsl::narrow<int32_t>(options.salt->size()));
            entry.encryption_ = std::move(aes);
        }
        // Streams chain as compression_ into encryption_ into file_: each writes its output into
        // its base, so the encryption stream is set up and opened before the compression stream is
        // put on top of it.
        entry.encryption_->SetBase(file_.get());
        CheckZip(entry.encryption_->Open(nullptr, mz::MZ_OPEN_MODE_WRITE), "Failed to open AES stream");

        // The caller's level is kept for deflate and stored entries; LZMA replaces it with a
        // preset below.
        int64_t level = options.level;
        if (raw || options.compressionMethod == mz::MZ_COMPRESS_METHOD_STORE)
        {
            entry.compression_ = CreateStream<mz::RawStream>("Failed to create pass-through compress stream");
        }
        else if (options.compressionMethod == mz::MZ_COMPRESS_METHOD_DEFLATE)
        {
            entry.compression_ = CreateStream<mz::DeflateStream>("Failed to create zlib stream");
        }
        else if (options.compressionMethod == mz::MZ_COMPRESS_METHOD_LZMA)
        {
            entry.compression_ = CreateStream<mz::LzmaStream>("Failed to create lzma stream");
            entry.compression_->SetProp(mz::MZ_STREAM_PROP_COMPRESS_METHOD, mz::MZ_COMPRESS_METHOD_LZMA);
            level = options.level == 9 ? LZMA_EXTREME_PRESET_0 : LZMA_DEFAULT_PRESET;
        }
        else
        {
            // Any other method throws here, after the local header has already been written to the
            // file.
            throw std::logic_error("Internal error: unsupported compression method " +
                                   std::to_string(options.compressionMethod));
        }
        entry.compression_->SetProp(mz::MZ_STREAM_PROP_COMPRESS_LEVEL, level);
        entry.compression_->SetBase(entry.encryption_.get());
        CheckZip(entry.compression_->Open(nullptr, mz::MZ_OPEN_MODE_WRITE), "Failed to open compression stream");
        // Cleared only once every stream is open, so an exception above destroys the entry without
        // running Finish.
        entry.finished_ = false;
        return entry;
    }

    // Writes one local or central header; the central form adds version-made-by, comment length,
    // disk number, attributes and the local header's offset. Entry passes no digest, so only
    // central records carry the hash field.
    void ZipWriter::WriteHeader(mz::IStream& stream, const std::string& name, const mz_zip_file& record, bool local,
                                const std::optional<std::string>& digest)
    {
        // Any value that would not fit a 32-bit field throws, since no Zip64 records are written.
        // Example: a 5 GB entry fails when Finish appends its central record.
        if (record.compressed_size > MAX_ENTRY_VALUE || record.uncompressed_size > MAX_ENTRY_VALUE ||
            record.disk_offset > MAX_ENTRY_VALUE)
        {
            throw std::runtime_error("Reproducible Zip64 not supported");
        }
        const bool encrypted = (record.flag & mz::MZ_ZIP_FLAG_ENCRYPTED) != 0;
        // A local header whose uncompressed size is 0 gets an empty zip64 extra field; central
        // headers never do.
        const bool zip64Field = local && record.uncompressed_size == 0;
        // Extra-field length from the parts written below: 40 for the digest field, 4 for the
        // empty zip64 field, 11 for the AES field. Example: the central record of an encrypted
        // entry with a digest has 40 + 11 = 51.
        const auto extraLength =
            static_cast<uint16_t>((digest ? 4 + HASH_FIELD_SIZE : 0) + (zip64Field ? 4 : 0) + (encrypted ? 4 + AES_FIELD_SIZE : 0));
        if (local)
        {
            Put32(stream, LOCAL_SIGNATURE, "Failed to write local header signature");
        }
        else
        {
            Put32(stream, CENTRAL_SIGNATURE, "Failed to write central header signature");
            Put16(stream, record.version_madeby, "Failed to write header version made by");
        }
        Put16(stream, record.version_needed, "Failed to write header version needed");
        Put16(stream, record.flag, "Failed to write header flag");
        // Encrypted entries record MZ_COMPRESS_METHOD_AES here and the real method in the AES
        // extra field.
        Put16(stream, encrypted ? mz::MZ_COMPRESS_METHOD_AES : record.compression_method,
              "Failed to write local header compression method");
        // Time and date stay zero, so header bytes do not depend on when the archive is made.
        Put32(stream, 0, "Failed to write local header modified date");
        Put32(stream, record.crc, "Failed to write local header CRC");
        // These 32-bit casts cannot truncate because of the check at the top.
        Put32(stream, static_cast<uint32_t>(record.compressed_size), "Failed to write local header compressed size");
        Put32(stream, static_cast<uint32_t>(record.uncompressed_size), "Failed to write local header uncompressed size");
        Put16(stream, record.filename_size, "Failed to write local header filename size");
        Put16(stream, extraLength, "Failed to write local header extra field size");
        if (!local)
        {
            Put16(stream, 0, "Failed to write central header file comment length");
            Put16(stream, 0, "Failed to write central header disk number start");
            Put16(stream, 0, "Failed to write central header internal file attributes");
            Put32(stream, record.external_fa, "Failed to write central header external file attributes");
            Put32(stream, static_cast<uint32_t>(record.disk_offset),
                  "Failed to write central header relative offset of local header");
        }
        // Writes filename_size bytes of the name; the two match because Entry set filename_size
        // from the same stored string.
        PutBytes(stream, name.data(), record.filename_size, "Failed to write local header filename");
        if (digest)
        {
            Put16(stream, HASH_FIELD_ID, "Failed to write SHA-256 extrafield header");
            Put16(stream, HASH_FIELD_SIZE, "Failed to write SHA-256 extrafield header");
            Put16(stream, SHA256_ALGORITHM, "Failed to write SHA-256 extrafield algorithm ID");
            Put16(stream, SHA256_SIZE, "Failed to write SHA-256 extrafield digest size");
            PutBytes(stream, digest->data(), SHA256_SIZE, "Failed to write SHA-256 extrafield data");
        }
        // An empty zip64 field: its id and a data length of zero.
        if (zip64Field)
        {
            Put16(stream, mz::MZ_ZIP_EXTENSION_ZIP64, "Failed to write zip64 extrafield header");
            Put16(stream, 0, "Failed to write zip64 extrafield header");
        }
        if (encrypted)
        {
            Put16(stream, mz::MZ_ZIP_EXTENSION_AES, "Failed to write AES extrafield header");
            Put16(stream, AES_FIELD_SIZE, "Failed to write AES extrafield header");
            // AES field data: vendor version 1, the two vendor-id bytes, the same strength the AES
            // stream in Entry uses, and the entry's real compression method.
            Put16(stream, 1, "Failed to write AES extrafield vendor version");
            Put8(stream, 0x41, "Failed to write AES extrafield vendor ID");
            Put8(stream, 0x45, "Failed to write AES extrafield vendor ID");
            Put8(stream, AES_STRENGTH, "Failed to write AES extrafield encryption strength");
            Put16(stream, record.compression_method, "Failed to write AES extrafield compression method");
        }
    }

    // Follows the entry data in the file: signature, CRC and both sizes as 64-bit values, 24 bytes
    // in all; for encrypted entries the compressed size includes the salt, verifier and
    // authentication code.
    void ZipWriter::WriteDataDescriptor(const mz_zip_file& record)
    {
        Put32(*file_, DESCRIPTOR_SIGNATURE, "Failed to write data descriptor signature");
        Put32(*file_, record.crc, "Failed to write data descriptor CRC");
        Put64(*file_, static_cast<uint64_t>(record.compressed_size), "Failed to write data descriptor compressed size");
        Put64(*file_, static_cast<uint64_t>(record.uncompressed_size),
              "Failed to write data descriptor uncompressed size");
    }

    // Called by EntryWriter::Finish once per entry, so central records follow the order in which
    // entries are finished.
    void ZipWriter::AppendCentralRecord(const std::string& name, const mz_zip_file& record,
                                        const std::optional<std::string>& digest)
    {
        // The directory buffer is created on the first record; with no entries it stays null and
        // Close writes a zero-size directory.
        if (!centralDirectory_)
        {
            centralDirectory_ = std::unique_ptr<mz::MemStream>(new (std::nothrow) mz::MemStream());
            if (!centralDirectory_)
            {
                throw std::system_error(ENOMEM, tarvlib::string::TarvlibErrorCategory(),
                                        "Failed to create new zip central directory stream");
            }
            centralDirectory_->Open(nullptr, mz::MZ_OPEN_MODE_CREATE | mz::MZ_OPEN_MODE_WRITE);
        }
        WriteHeader(*centralDirectory_, name, record, false, digest);
        // The end record holds the count in 16 bits, so once 65535 entries are counted the next
        // append throws.
        if (entryCount_ == UINT16_MAX)
        {
            throw std::runtime_error("Internal error: more than 2^16 zip entries unsupported");
        }
        ++entryCount_;
    }

    // Returns at once when file_ is null, so a second Close, including the destructor's, writes
    // nothing.
    void ZipWriter::Close()
    {
        if (!file_)
        {
            return;
        }
        // The directory starts where the last data descriptor ended; gsl::narrow throws if that
        // offset is beyond the int32_t range.
        const auto cdOffset = gsl::narrow<int32_t>(file_->Tell());
        int32_t cdSize = 0;
        if (centralDirectory_)
        {
            // Seeking to the end measures the buffer; the rewind lets Copy read it from its start.
            centralDirectory_->Seek(0, mz::MZ_SEEK_END);
            cdSize = gsl::narrow<int32_t>(centralDirectory_->Tell());
            centralDirectory_->Seek(0, mz::MZ_SEEK_SET);
            CheckZip(mz::Copy(*file_, *centralDirectory_, cdSize), "Failed to write central directory to zip file");
        }
        Put32(*file_, END_SIGNATURE, "Failed to write end of central directory signature");
        Put16(*file_, 0, "Failed to write end of central directory disk number");
        Put16(*file_, 0, "Failed to write end of central directory disk with CD");
        // Both counts hold entryCount_, since every entry is on disk 0.
        Put16(*file_, entryCount_, "Failed to write end of central directory number of entries");
        Put16(*file_, entryCount_, "Failed to write end of central directory total entries");
        Put32(*file_, static_cast<uint32_t>(cdSize), "Failed to write end of central directory CD size");
        Put32(*file_, static_cast<uint32_t>(cdOffset), "Failed to write end of central directory CD offset");
        Put16(*file_, 0, "Failed to write end of central directory comment length");
        // file_ is moved out before closing, so even a failed close leaves the writer closed.
        auto file = std::move(file_);
        CheckZip(file->Close(), "Failed to close zip file");
    }
} // namespace tarvlib::zip
