/*
 * Reads and writes the tarvtainer byte layout. Parse moves a cursor through the header, table of
 * contents and blocks in file order. It checks the TOC CRC, block names, part size, trailing bytes
 * and file CRC, then unwraps section keys; entries and blocks share indices. AddSection appends an
 * entry and its encoded block together, and Layout derives offsets and the part size. Write
 * serialises the table body first so its CRC can go in front of it.
 */
#include "tarvlib/tarvtainer/Tarvtainer.h"

#include "tarvlib/tarvtainer/ByteWriter.h"
#include "tarvlib/tarvtainer/ContainerCursor.h"
#include "tarvlib/tarvtainer/DecodeSection.h"
#include "tarvlib/zlib/Zlib.h"

#include <gsl/narrow>

#include <algorithm>
#include <ostream>
#include <stdexcept>

namespace tarvlib::vesk3::delta
{
    namespace
    {
        // Magic 4, version 2, id 16 and second version 2 bytes.
        constexpr std::uint64_t headerBytes = 24;
        // TOC tag, TOC size and TOC CRC.
        constexpr std::uint32_t tocFieldBytes = 12;
        constexpr std::uint32_t partListBytes = 16;
        // SLIS tag, SLIS size and section count.
        constexpr std::uint64_t sectionListFieldBytes = 12;
        // SECT tag, name and size.
        constexpr std::uint64_t blockFieldBytes = 16;

        // Reads one entry in the field order SerialiseEntry writes; the key and checksum length
        // fields are taken from the counted strings, so they always match their bytes.
        SectionEntry ParseEntry(ContainerCursor& cursor, std::size_t index)
        {
            SectionEntry entry;
            entry.sectionIndex = index;
            entry.name = cursor.UnpackRaw<8>();
            entry.encodedSize = cursor.U32();
            entry.offset = cursor.U32();
            entry.compression.tag = cursor.UnpackRaw<4>();
            entry.key.tag = cursor.UnpackRaw<4>();
            entry.key.wrappedKey = cursor.CountedString();
            entry.key.wrappedKeyLength = static_cast<std::uint32_t>(entry.key.wrappedKey.size());
            entry.checksum.tag = cursor.UnpackRaw<4>();
            entry.checksum.bytes = cursor.CountedString();
            entry.checksum.length = static_cast<std::uint32_t>(entry.checksum.bytes.size());
            // Only compressed or keyed entries carry a plain size; a stored section's plain size
            // is its encoded size.
            entry.plainSize = entry.HasPlainSize() ? cursor.U32() : entry.encodedSize;
            return entry;
        }

        // The length fields are written from the entry, not from the string sizes, which is why
        // both must agree.
        void SerialiseEntry(ByteWriter& out, const SectionEntry& entry)
        {
            out.Bytes(entry.name);
            out.U32(entry.encodedSize);
            out.U32(entry.offset);
            out.Bytes(entry.compression.tag);
            out.Bytes(entry.key.tag);
            out.U32(entry.key.wrappedKeyLength);
            out.Bytes(entry.key.wrappedKey);
            out.Bytes(entry.checksum.tag);
            out.U32(entry.checksum.length);
            out.Bytes(entry.checksum.bytes);
            if (entry.HasPlainSize())
            {
                out.U32(entry.plainSize);
            }
        }

        // Example: one unkeyed, uncompressed entry with a 4-byte checksum takes 36 + 0 + 4 = 40
        // bytes, so the list is 12 + 40 = 52 bytes and the TOC size is 12 + 16 + 52 = 80.
        std::uint32_t SectionListSize(const std::vector<SectionEntry>& entries)
        {
            std::uint64_t size = sectionListFieldBytes;
            for (const auto& entry : entries)
            {
                size += entry.StoredSize();
            }
            return gsl::narrow<std::uint32_t>(size);
        }

        std::uint32_t TocSize(const std::vector<SectionEntry>& entries)
        {
            return gsl::narrow<std::uint32_t>(
                std::uint64_t{tocFieldBytes} + partListBytes + SectionListSize(entries));
        }
    } // namespace

    Tarvtainer Tarvtainer::Parse(std::size_t size, const void* data)
    {
        // A null pointer is read as empty input, whatever size is passed.
        const std::string_view input(static_cast<const char*>(data), data == nullptr ? 0 : size);
        ContainerCursor cursor(input);
        Tarvtainer container;
        container.ParseHeader(cursor);
        container.ParseTableOfContents(cursor);
        container.ParseBlocks(cursor);

        // The part size from PLIS must point exactly at the file CRC, which is the end of the last
        // block.
        if (cursor.Position() != container.PartSize())
        {
            throw std::runtime_error("Parse error: corrupt part size");
        }
        const std::uint32_t fileCrc = cursor.U32();
        if (cursor.Position() != input.size())
        {
            throw std::runtime_error("Parse error: extra junk after the tarvtainer");
        }
        // After the two checks above, the part size equals the input size minus 4, so the CRC
        // covers every byte before the stored CRC.
        const auto crcLength = std::min<std::uint64_t>(container.PartSize(), input.size());
        if (zlib::Crc32(input.substr(0, crcLength)) != fileCrc)
        {
            throw std::runtime_error("Parse error: tarvtainer file CRC mismatch");
        }
        // Keys are unwrapped only after every integrity check has passed, because unwrapping needs
        // the decoded cert section.
        container.UnwrapKeys();
        return container;
    }

    void Tarvtainer::ParseHeader(ContainerCursor& cursor)
    {
        cursor.ExpectTag(MagicTag);
        // Both version fields must be 1; the 16 bytes between them are the container id.
        cursor.ExpectU16(1);
        id_ = cursor.UnpackRaw<16>();
        cursor.ExpectU16(1);
    }

    void Tarvtainer::ParseTableOfContents(ContainerCursor& cursor)
    {
        cursor.ExpectTag(TocTag);
        const std::uint32_t tocSize = cursor.U32();
        const std::uint32_t tocCrc = cursor.U32();
        // The CRC covers the PLIS and SLIS blocks; a TOC size beyond the input only makes it fail.
        const std::uint32_t coveredBytes = tocSize - tocFieldBytes;
        const std::string_view rest = cursor.Rest();
        if (zlib::Crc32(rest.substr(0, std::min<std::uint64_t>(coveredBytes, rest.size()))) != tocCrc)
        {
            throw std::runtime_error("Parse error: table of contents CRC mismatch");
        }

        cursor.ExpectTag(PartListTag);
        // The part list must announce size 16 and exactly one part.
        cursor.ExpectU32(partListBytes);
        cursor.ExpectU32(1);
        toc_.partList.partSize = cursor.U32();

        cursor.ExpectTag(SectionListTag);
        cursor.U32(); // SLIS size: the writer recomputes it
        const std::uint32_t count = cursor.U32();
        // Entries are appended as they are read, never reserved from the count: a hostile
        // count ends at the first entry the input does not hold.
        for (std::uint32_t i = 0; i < count; ++i)
        {
            toc_.sectionList.entries.push_back(ParseEntry(cursor, i));
        }
    }

    void Tarvtainer::ParseBlocks(ContainerCursor& cursor)
    {
        // Blocks follow the entries one for one: block i is checked against entry i's name and
        // stored at index i, which BlockOf relies on.
        for (const auto& entry : Entries())
        {
            SectionBlock block;
            cursor.ExpectTag(SectionBlockTag);
            block.name = cursor.UnpackRaw<8>();
            if (block.name != entry.name)
            {
                throw std::runtime_error("Bad tarvtainer: out-of-order section block");
            }
            block.data = cursor.CountedString();
            block.size = static_cast<std::uint32_t>(block.data.size());
            blocks_.push_back(std::move(block));
        }
    }

    Tarvtainer Tarvtainer::SetId(std::string_view id)
    {
        Tarvtainer container;
        if (id.size() != container.id_.size())
        {
            throw std::invalid_argument("id must be 16 bytes");
        }
        std::copy(id.begin(), id.end(), container.id_.begin());
        return container;
    }

    void Tarvtainer::AddSection(
        std::string_view name,
        const SectionCompression& compression,
        const SectionChecksum& checksum,
        const SectionKey& key,
        std::uint32_t expectedEncodedSize,
        std::size_t plainSize,
        std::string_view plain)
    {
        // IsKeyed and the writer look only at wrappedKeyLength, so it must describe the bytes
        // actually stored.
        if (key.wrappedKeyLength != key.wrappedKey.size())
        {
            throw std::invalid_argument("Encryption key length mismatched");
        }
        SectionEntry entry;
        entry.plainSize = gsl::narrow<std::uint32_t>(plainSize);
        // The index is the current count, which is the position the block will take in blocks_.
        entry.sectionIndex = Entries().size();
        entry.name = MakeSectionName(name);
        entry.encodedSize = expectedEncodedSize;
        entry.compression = compression;
        entry.checksum = checksum;
        entry.key = key;

        SectionBlock block;
        block.name = entry.name;
        block.size = expectedEncodedSize;
        // Encode can throw from deflate, encryption or the size check, and it runs before either
        // vector is touched.
        block.Encode(entry, plain);

        // Room for both first, so that the two appends below cannot fail halfway.
        toc_.sectionList.entries.reserve(Entries().size() + 1);
        blocks_.reserve(blocks_.size() + 1);
        toc_.sectionList.entries.push_back(std::move(entry));
        blocks_.push_back(std::move(block));
    }

    void Tarvtainer::Layout()
    {
        // Example: with a TOC size of 80, the first block starts at 24 + 80 = 104, and a block
        // with 10 data bytes moves the next offset to 104 + 16 + 10 = 130.
        std::uint64_t position = headerBytes + TocSize(Entries());
        for (auto& entry : toc_.sectionList.entries)
        {
            entry.offset = gsl::narrow<std::uint32_t>(position);
            position += blockFieldBytes + BlockOf(entry).size;
        }
        // The final position is where the file CRC goes.
        toc_.partList.partSize = gsl::narrow<std::uint32_t>(position);
    }

    std::string Tarvtainer::SerialiseTableBody() const
    {
        ByteWriter out;
        out.Bytes(toc_.partList.tag);
        out.U32(partListBytes);
        out.U32(toc_.partList.partCount);
        out.U32(toc_.partList.partSize);
        out.Bytes(toc_.sectionList.tag);
        out.U32(SectionListSize(Entries()));
        out.U32(gsl::narrow<std::uint32_t>(Entries().size()));
        for (const auto& entry : Entries())
        {
            SerialiseEntry(out, entry);
        }
        return out.Take();
    }

    void Tarvtainer::Write(std::ostream& stream)
    {
        // Layout must run first, because the table body embeds the offsets and part size it sets.
        Layout();
        const std::string tableBody = SerialiseTableBody();

        ByteWriter out;
        out.Bytes(magic_);
        out.U16(version_);
        out.Bytes(id_);
        out.U16(secondVersion_);
        out.Bytes(toc_.tag);
        out.U32(TocSize(Entries()));
        // The TOC CRC covers only the PLIS and SLIS bytes, the same span ParseTableOfContents
        // checks.
        out.U32(zlib::Crc32(tableBody));
        out.Bytes(tableBody);
        for (const auto& block : blocks_)
        {
            out.Bytes(block.tag);
            out.Bytes(block.name);
            out.U32(block.size);
            out.Bytes(block.data);
        }

        ByteWriter crc;
        // The file CRC covers everything written so far, which is the part-size bytes.
        crc.U32(zlib::Crc32(out.Buffer()));
        stream << out.Buffer() << crc.Buffer();
    }

    void Tarvtainer::UnwrapKeys()
    {
        // The PEM is decoded at most once, at the first keyed entry, and then reused; a container
        // without keyed sections needs no cert section.
        std::string pem;
        bool havePem = false;
        for (auto& entry : toc_.sectionList.entries)
        {
            if (!entry.key.IsKeyed())
            {
                continue;
            }
            if (!havePem)
            {
                const SectionEntry* cert = FindEntry(MakeSectionName("cert"));
                if (cert == nullptr)
                {
                    throw std::runtime_error("Bad tarvtainer: encrypted data with no cert section");
                }
                pem = DecodeSection(BlockOf(*cert), *cert);
                havePem = true;
            }
            entry.key.Unwrap(pem);
        }
    }

    const SectionEntry* Tarvtainer::FindEntry(const SectionName& name) const
    {
        const auto& entries = Entries();
        const auto found =
            std::find_if(entries.begin(), entries.end(), [&name](const SectionEntry& entry) { return entry.name == name; });
        return found == entries.end() ? nullptr : &*found;
    }
} // namespace tarvlib::vesk3::delta
