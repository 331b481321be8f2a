#pragma once

#include "tarvlib/tarvtainer/SectionBlock.h"
#include "tarvlib/tarvtainer/SectionChecksum.h"
#include "tarvlib/tarvtainer/SectionCompression.h"
#include "tarvlib/tarvtainer/SectionEntry.h"
#include "tarvlib/tarvtainer/SectionKey.h"
#include "tarvlib/tarvtainer/TableOfContents.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace tarvlib::vesk3::delta
{
    class ContainerCursor;

    using ContainerId = std::array<char, 16>;

    // The tarvtainer: a checksummed container of named sections, each stored or deflated and
    // optionally AES-256-CBC encrypted under an RSA-wrapped key. Layout, little-endian:
    //   header   "TARV", u16 1, 16-byte id, u16 1                          (24 bytes)
    //   TOC      "TOC\0", u32 TOC size, u32 CRC of PLIS+SLIS
    //            PLIS: "PLIS", u32 16, u32 1, u32 part size
    //            SLIS: "SLIS", u32 SLIS size, u32 count, entries
    //   blocks   "SECT", 8-byte name, u32 size, data                        (one per entry)
    //   u32 CRC-32 of every byte before it (the part size counts those bytes)
    // The object owns all its bytes; nothing refers back into a parsed buffer.
    class Tarvtainer
    {
    public:
        // Parses and checks a whole container and unwraps the keys of its keyed sections.
        // Throws on any defect (see the messages in Tarvtainer.cpp); sizes read from the
        // input are checked against the bytes present before anything is copied.
        static Tarvtainer Parse(std::size_t size, const void* data);
        static Tarvtainer Parse(std::string_view bytes) { return Parse(bytes.size(), bytes.data()); }

        // A new, empty container with the given 16-byte id; std::invalid_argument
        // "id must be 16 bytes" otherwise.
        static Tarvtainer SetId(std::string_view id);

        // Appends one section, encoding the plain bytes with the compression and key given.
        // The key carries the wrapped key as it will be stored and the already unwrapped key
        // and IV. The encoded data must come out exactly expectedEncodedSize bytes long.
        // On any failure the container is unchanged.
        void AddSection(
            std::string_view name,
            const SectionCompression& compression,
            const SectionChecksum& checksum,
            const SectionKey& key,
            std::uint32_t expectedEncodedSize,
            std::size_t plainSize,
            std::string_view plain);

        // Recomputes every offset and the part size, then writes the whole container and its
        // CRCs. Stream errors are left in the stream's state.
        void Write(std::ostream& out);

        // Sets every entry's offset and the part size from the sizes of entries and blocks.
        void Layout();

        // Unwraps the key of every keyed section with the PEM text of the "cert" section.
        void UnwrapKeys();

        // The first entry, in file order, with that name; nullptr when there is none.
        const SectionEntry* FindEntry(const SectionName& name) const;

        const std::vector<SectionEntry>& Entries() const { return toc_.sectionList.entries; }
        const std::vector<SectionBlock>& Blocks() const { return blocks_; }
        // The block that the entry describes (range-checked).
        const SectionBlock& BlockOf(const SectionEntry& entry) const { return blocks_.at(entry.sectionIndex); }

        const ContainerId& Id() const { return id_; }
        std::uint32_t PartSize() const { return toc_.partList.partSize; }

    private:
        Tarvtainer() = default;

        void ParseHeader(ContainerCursor& cursor);
        void ParseTableOfContents(ContainerCursor& cursor);
        void ParseBlocks(ContainerCursor& cursor);
        std::string SerialiseTableBody() const;

        Tag magic_ = MagicTag;
        std::uint16_t version_ = 1;
        ContainerId id_{};
        std::uint16_t secondVersion_ = 1;
        TableOfContents toc_;
        std::vector<SectionBlock> blocks_;
    };
} // namespace tarvlib::vesk3::delta
