/*
 * Implements the per-entry writer. Write pushes data into the compression stream, which feeds the
 * encryption stream and then the archive file, and keeps a running CRC-32 of the plain bytes
 * unless the entry is raw. Finish closes compression before encryption so each flushes into the
 * next, takes sizes from the streams' byte counters, and then has the owning ZipWriter write the
 * data descriptor and queue the central record. finished_ guards each call and is set on the
 * moved-from side, so only one object finishes an entry.
 */
#include "tarvlib/zip/ZipWriter.h"

#include "tarvlib/zip/ZipWriterIo.h"
#include "tarvlib/zip/mz/IStream.h"
#include "tarvlib/zip/mz/MzError.h"

#include <gsl/narrow>
#include <zlib.h>

#include <stdexcept>

namespace tarvlib::zip
{
    using namespace detail;

    namespace
    {
        constexpr uint16_t SHA256_ALGORITHM = 23;
        constexpr std::size_t SHA256_SIZE = 32;

        // Reads a stream property; the status of GetProp is not checked, and the value starts at
        // 0.
        int64_t PropertyOf(const mz::IStream& stream, int32_t prop)
        {
            int64_t value = 0;
            stream.GetProp(prop, value);
            return value;
        }
    } // namespace

    ZipWriter::EntryWriter::EntryWriter(ZipWriter* writer, bool raw, std::string storedName, const mz_zip_file& header)
        : writer_(writer), raw_(raw), storedName_(std::move(storedName)), header_(header)
    {
        header_.filename = nullptr; // the name travels as storedName_, which moves with the entry
    }

    ZipWriter::EntryWriter::EntryWriter(EntryWriter&& other) noexcept
        : writer_(other.writer_), finished_(other.finished_), raw_(other.raw_),
          storedName_(std::move(other.storedName_)), header_(other.header_), encryption_(std::move(other.encryption_)),
          compression_(std::move(other.compression_)), digest_(std::move(other.digest_))
    {
        other.finished_ = true;
    }

    // Finishes an entry the caller left open, so its descriptor and central record are still
    // written.
    ZipWriter::EntryWriter::~EntryWriter()
    {
        if (!finished_)
        {
            try
            {
                Finish();
            }
            catch (...)
            {
                // Destructors do not throw; an explicit Finish reports the failure.
            }
        }
    }

    void ZipWriter::EntryWriter::Write(std::string_view data)
    {
        if (finished_)
        {
            throw std::logic_error("Internal error: Write() called on a closed entry");
        }
        // gsl::narrow throws for a single chunk of 2 GiB or more, so larger data must come in
        // several Write calls.
        CheckZip(compression_->Write(data.data(), gsl::narrow<int32_t>(data.size())), "Failed to write entry data");
        if (!raw_)
        {
            // crc32_z extends the running value, so splitting data across calls gives the same
            // CRC; raw entries keep the CRC from their options.
            header_.crc = static_cast<uint32_t>(
                crc32_z(header_.crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<z_size_t>(data.size())));
        }
    }

    void ZipWriter::EntryWriter::SetHash(uint16_t algorithm, const std::string& digest)
    {
        if (finished_)
        {
            throw std::logic_error("Internal error: SetHash() called on an already-finished entry");
        }
        if (digest_)
        {
            throw std::logic_error("Internal error: SetHash() called twice on the same entry");
        }
        if (algorithm != SHA256_ALGORITHM)
        {
            throw std::invalid_argument("Unsupported hash algorithm: " + std::to_string(algorithm));
        }
        if (digest.size() != SHA256_SIZE)
        {
            throw std::invalid_argument("SHA-256 digest must be 32 bytes long: got " + std::to_string(digest.size()));
        }
        // Must come before Finish, which hands digest_ to the central record.
        digest_ = digest;
    }

    void ZipWriter::EntryWriter::Finish()
    {
        if (finished_)
        {
            throw std::logic_error("Internal error: Finish() called on an already-finished entry");
        }
        // Closing the compression stream flushes its last output into the encryption stream, so it
        // must come before the encryption close.
        if (compression_ && compression_->IsOpen() == mz::MZ_OK)
        {
            CheckZip(compression_->Close(), "Failed to close compression stream");
        }
        if (!raw_)
        {
            // TOTAL_IN is the plain byte count; raw entries keep the size from their options
            // instead.
            header_.uncompressed_size = PropertyOf(*compression_, mz::MZ_STREAM_PROP_TOTAL_IN);
        }
        // Bytes that left the compression stream, which for an unencrypted entry are the bytes
        // stored in the file.
        header_.compressed_size = PropertyOf(*compression_, mz::MZ_STREAM_PROP_TOTAL_OUT);
        if ((header_.flag & mz::MZ_ZIP_FLAG_ENCRYPTED) != 0)
        {
            if (encryption_->IsOpen() == mz::MZ_OK)
            {
                CheckZip(encryption_->Close(), "Failed to close encryption stream");
            }
            // Salt, verifier and authentication code included.
            header_.compressed_size = PropertyOf(*encryption_, mz::MZ_STREAM_PROP_TOTAL_OUT);
        }
        // Descriptor and central record are written only once sizes and CRC are final; the central
        // record also carries any digest given to SetHash.
        writer_->WriteDataDescriptor(header_);
        writer_->AppendCentralRecord(storedName_, header_, digest_);
        finished_ = true;
    }
} // namespace tarvlib::zip
