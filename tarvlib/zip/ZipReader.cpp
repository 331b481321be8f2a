/*
 * Opens a zip archive through a stream that matches its source, a disk file or a caller's memory
 * buffer, and wraps the archive reader that walks its entries. Construction opens the stream first
 * and then the archive over it, and destruction closes them in reverse order. Lookup and iteration
 * move the archive's current entry. Opening an entry returns a ZipEntry that reads through the
 * same archive object. Free helpers read a whole entry and pull a stored digest out of an entry's
 * extra fields.
 */
#include "tarvlib/zip/ZipReader.h"

#include "tarvlib/base/ErrorCategory.h"
#include "tarvlib/file/PathNames.h"
#include "tarvlib/zip/ZipWriterIo.h"
#include "tarvlib/zip/mz/DiskStream.h"
#include "tarvlib/zip/mz/MemStream.h"
#include "tarvlib/zip/mz/StreamIo.h"
#include "tarvlib/zip/mz/ZipArchiveReader.h"

#include <gsl/narrow>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace tarvlib::zip
{
    using detail::ThrowZipError;

    namespace
    {
        // Size of the heap buffer that ReadEntry reads into, 64 KiB per call.
        constexpr uint32_t READ_CHUNK = 0x10000;
        // Extra-field id of the digest record that ZipWriter writes into central records.
        constexpr uint16_t HASH_FIELD_ID = 0x1A51;
        // Upper bound for expectedSize and the size of GetHashExtraField's stack buffer.
        constexpr uint16_t MAX_DIGEST_SIZE = 256;

        // Reports the current errno in TarvlibErrorCategory, so callers must set errno before
        // calling.
        [[noreturn]] void ThrowErrno(const char* message)
        {
            throw std::system_error(errno, tarvlib::string::TarvlibErrorCategory(), message);
        }

        // Allocates without std::bad_alloc; a null result sets errno to ENOMEM and becomes a
        // std::system_error.
        template <typename T> std::unique_ptr<T> CreateOrThrow(const char* message)
        {
            auto created = std::unique_ptr<T>(new (std::nothrow) T());
            if (!created)
            {
                errno = ENOMEM;
                ThrowErrno(message);
            }
            return created;
        }
    } // namespace

    ZipReader::ZipReader(std::unique_ptr<mz::IStream> stream, std::optional<std::string> password)
        : stream_(std::move(stream)), password_(std::move(password))
    {
    }

    // Opens the file stream, then the archive over it; the locals own both objects until both
    // opens succeed, and only then are they moved into the members.
    ZipReader::ZipReader(const std::filesystem::path& file, std::optional<std::string> password)
        : password_(std::move(password))
    {
        auto stream = CreateOrThrow<mz::DiskStream>("Failed to create new zip stream");
        if (const int32_t rc = stream->Open(file.c_str(), mz::MZ_OPEN_MODE_READ); rc != mz::MZ_OK)
        {
            ThrowZipError(rc, "Failed to create zip file");
        }
        auto zip = CreateOrThrow<mz::ZipArchiveReader>("Failed to create new zip object");
        if (const int32_t rc = zip->Open(*stream); rc != mz::MZ_OK)
        {
            ThrowZipError(rc, "Failed to open zip stream using file stream");
        }
        stream_ = std::move(stream);
        zip_ = std::move(zip);
    }

    // Builds the reader through the private constructor before opening the archive, so if that
    // open throws, the reader's destructor closes the mem stream and the archive object.
    ZipReader ZipReader::FromMemory(std::string_view data, std::optional<std::string> password)
    {
        auto stream = CreateOrThrow<mz::MemStream>("Failed to create new mem stream");
        const auto size = gsl::narrow<int32_t>(data.size());
        stream->SetBuffer(data.data(), size);
        if (const int32_t rc = stream->Open(nullptr, mz::MZ_OPEN_MODE_READ); rc != mz::MZ_OK)
        {
            ThrowZipError(rc, "Failed to open mem stream");
        }
        ZipReader reader(std::move(stream), std::move(password));
        reader.zip_ = CreateOrThrow<mz::ZipArchiveReader>("Failed to create new zip object");
        if (const int32_t rc = reader.zip_->Open(*reader.stream_); rc != mz::MZ_OK)
        {
            ThrowZipError(rc, "Failed to open zip stream from mem stream");
        }
        return reader;
    }

    // A moved-from reader holds null pointers, so its destructor closes nothing.
    ZipReader::ZipReader(ZipReader&&) noexcept = default;

    // Closes the archive before the stream it reads through; either pointer may be null after a
    // move or after FromMemory failed to create the archive object.
    ZipReader::~ZipReader()
    {
        if (zip_)
        {
            zip_->Close();
        }
        if (stream_)
        {
            stream_->Close();
        }
    }

    bool ZipReader::GotoFirstEntry()
    {
        return zip_->GotoFirstEntry() == mz::MZ_OK;
    }

    bool ZipReader::GotoNextEntry()
    {
        const int32_t rc = zip_->GotoNextEntry();
        if (rc == mz::MZ_END_OF_LIST)
        {
            return false;
        }
        if (rc != mz::MZ_OK)
        {
            ThrowZipError(rc, "ZipReader: unable to go to next member");
        }
        return true;
    }

    mz_zip_file ZipReader::CurrentFileInfo()
    {
        mz_zip_file info;
        if (const int32_t rc = zip_->EntryGetInfo(info); rc != mz::MZ_OK)
        {
            ThrowZipError(rc, "ZipReader::Entry: error getting current file info");
        }
        return info;
    }

    ZipEntry ZipReader::OpenCurrentEntry(bool raw, const std::optional<std::string>& password)
    {
        const mz_zip_file info = CurrentFileInfo();
        // Raw opens never pass a password; otherwise the call's password wins over the reader's.
        // Example: raw false, no call password, reader password set: the reader's password is
        // used.
        const std::optional<std::string>& chosen = raw ? std::nullopt : password ? password : password_;
        const char* secret = chosen ? chosen->c_str() : nullptr;
        if (const int32_t rc = zip_->EntryReadOpen(raw, secret); rc != mz::MZ_OK)
        {
            ThrowZipError(rc, "ZipReader::Entry: error opening current file");
        }
        // The entry keeps a raw pointer to the archive reader, so it must not outlive this
        // ZipReader.
        return ZipEntry(zip_.get(), info, raw);
    }

    ZipEntry ZipReader::Entry(const std::filesystem::path& name, bool raw, const std::optional<std::string>& password)
    {
        // Uses GenericString, the same conversion ZipWriter::Entry applies to stored names, so one
        // path given to both finds the same entry.
        const std::string stored = tarvlib::filesystem::GenericString(name);
        if (const int32_t rc = zip_->LocateEntry(stored, false); rc != mz::MZ_OK)
        {
            ThrowZipError(rc, "ZipReader::Entry: error opening file in zip");
        }
        return OpenCurrentEntry(raw, password);
    }

    // Counts every entry reached whether or not there is a visitor; without one, entry records are
    // not read at all.
    uint64_t ZipReader::Members(const MemberVisitor& visitor)
    {
        uint64_t count = 0;
        int32_t rc = zip_->GotoFirstEntry();
        while (rc == mz::MZ_OK)
        {
            if (visitor)
            {
                mz_zip_file info;
                // A failed info read leaves the loop with that code, which the check after the
                // loop turns into an exception.
                rc = zip_->EntryGetInfo(info);
                if (rc != mz::MZ_OK)
                {
                    break;
                }
                if (info.filename == nullptr)
                {
                    throw std::runtime_error("ZipReader::Members: internal error: null zip entry with no error");
                }
                // The name is built from filename_size bytes rather than relying on a terminator.
                visitor(std::filesystem::path(std::string(info.filename, info.filename_size)), info);
            }
            rc = zip_->GotoNextEntry();
            ++count;
        }
        // MZ_END_OF_LIST is the normal end of the walk; any other code, from GotoFirstEntry,
        // GotoNextEntry or EntryGetInfo, throws.
        if (rc != mz::MZ_END_OF_LIST)
        {
            ThrowZipError(rc, "ZipReader::Members: error fetching current file info");
        }
        return count;
    }

    // Appends chunk after chunk until Read returns 0; a negative result throws with that zip-layer
    // code and drops what was read.
    std::string ReadEntry(ZipEntry& entry)
    {
        std::string content;
        const auto chunk = std::make_unique<char[]>(READ_CHUNK);
        while (true)
        {
            const int32_t got = entry.Read(chunk.get(), READ_CHUNK);
            if (got < 0)
            {
                ThrowZipError(got, "Error reading from zip file");
            }
            if (got == 0)
            {
                return content;
            }
            content.append(chunk.get(), static_cast<std::size_t>(got));
        }
    }

    // Walks the extra fields one hash record at a time: FindExtraField moves to the next field
    // with this id within the remaining bytes, then algorithm and size are read. A record for
    // another algorithm, or one longer than expectedSize, is skipped by its stored size and the
    // search goes on. Any failed read or search gives an empty string. Example: a record with
    // algorithm 23 and size 32, asked for with algorithm 23 and expectedSize 32, returns those 32
    // bytes.
    std::string GetHashExtraField(const mz_zip_file& info, uint16_t algorithm, uint16_t expectedSize)
    {
        if (expectedSize > MAX_DIGEST_SIZE)
        {
            throw std::invalid_argument("GetHashExtraField: digest size above 256");
        }
        // Zeroed, so bytes the read does not supply are zeros in the result.
        char digest[MAX_DIGEST_SIZE] = {};
        mz::MemStream field;
        // A null extra field is read as an empty buffer.
        field.SetBuffer(info.extrafield, info.extrafield != nullptr ? info.extrafield_size : 0);
        field.Open(nullptr, mz::MZ_OPEN_MODE_READ);
        while (true)
        {
            uint16_t length = 0;
            // Bytes left after the current position, which bounds the search to the rest of the
            // field.
            const auto remaining = static_cast<int32_t>(info.extrafield_size - field.Tell());
            if (mz::FindExtraField(field, HASH_FIELD_ID, remaining, length) != mz::MZ_OK)
            {
                return {};
            }
            uint16_t storedAlgorithm = 0;
            uint16_t storedSize = 0;
            if (mz::ReadUInt16(field, storedAlgorithm) != mz::MZ_OK || mz::ReadUInt16(field, storedSize) != mz::MZ_OK)
            {
                return {};
            }
            if (storedAlgorithm == algorithm && storedSize <= expectedSize)
            {
                // A shorter stored digest is padded by what follows it in the field, then zeros.
                field.Read(digest, expectedSize);
                return std::string(digest, expectedSize);
            }
            if (field.Seek(storedSize, mz::MZ_SEEK_CUR) != mz::MZ_OK)
            {
                return {};
            }
        }
    }
} // namespace tarvlib::zip
