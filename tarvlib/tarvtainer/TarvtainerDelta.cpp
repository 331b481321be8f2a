/*
 * Rebuilds a new tarvtainer from an old one and a zipped delta. ApplyTarvtainerDelta parses the
 * old container, reads delta.xml from the zip and starts an empty container with the hex-decoded
 * uniq id. It then adds one section for each element child of the root. A section's plain bytes
 * come from its instruction: copy an old section, emit a zip entry, or bsdiff-patch an old
 * section. Compression, checksum and key come from child elements, and a wrapped key is unwrapped
 * with the PEM that the cert section's instruction produces.
 */
#include "tarvlib/tarvtainer/TarvtainerDelta.h"

#include "tarvlib/crypto/Hex.h"
#include "tarvlib/delta/BsdiffPatchPlugin.h"
#include "tarvlib/tarvtainer/DecodeSection.h"
#include "tarvlib/tarvtainer/TagFromString.h"
#include "tarvlib/zip/ZipReader.h"

#include <gsl/narrow>

#include <sstream>
#include <stdexcept>

namespace tarvlib::vesk3::delta
{
    namespace
    {
        const std::string copySection = "copy-section";
        const std::string emitSection = "emit-section";
        const std::string patchSection = "patch-section";

        // A missing attribute reads as the empty text.
        std::string Attribute(const pugi::xml_node& node, const char* attributeName)
        {
            return node.attribute(attributeName).value();
        }

        // The value of the element's first child node when that is character data or CDATA.
        std::string Text(const pugi::xml_node& node)
        {
            const pugi::xml_node first = node.first_child();
            const auto type = first.type();
            // Any other first child, or none at all, gives empty text, so a value placed after a
            // comment reads as empty.
            return (type == pugi::node_pcdata || type == pugi::node_cdata) ? first.value() : "";
        }

        // Example: "434f5a4c" decodes to the bytes C, O, Z, L and comes back as the tag "COZL";
        // fewer than four bytes are zero-padded, more throw.
        Tag HexTag(const std::string& hex) { return TagBytes(TagFromString(tarvlib::crypto::HexDecode(hex))); }

        std::string ReadZipEntry(tarvlib::zip::ZipReader& zip, const std::string& entryName)
        {
            auto entry = zip.Entry(entryName, false, std::nullopt);
            try
            {
                std::string content = tarvlib::zip::ReadEntry(entry);
                entry.Close();
                return content;
            }
            catch (...)
            {
                entry.Close();
                throw;
            }
        }

        const SectionEntry* FindOldSection(const Tarvtainer& oldContainer, const pugi::xml_node& instruction)
        {
            // Only the first 8 bytes of old-name count, because MakeSectionName cuts the name.
            return oldContainer.FindEntry(MakeSectionName(Attribute(instruction, "old-name")));
        }

        SectionChecksum ReadChecksum(const pugi::xml_node& section)
        {
            const pugi::xml_node element = section.child("checksum");
            if (!element)
            {
                throw std::runtime_error("missing checksum element");
            }
            SectionChecksum checksum;
            checksum.tag = HexTag(Attribute(element, "type"));
            tarvlib::crypto::HexDecodeInto(Text(element), checksum.bytes);
            checksum.length = static_cast<std::uint32_t>(checksum.bytes.size());
            return checksum;
        }

        // The section's key; a wrapped key is unwrapped with the PEM of the new container's
        // "cert" section, rebuilt for every keyed section.
        SectionKey ReadKey(
            const Tarvtainer& oldContainer, tarvlib::zip::ZipReader& zip, const pugi::xml_node& section, const std::string& name)
        {
            const pugi::xml_node element = section.child("encrypt");
            if (!element)
            {
                throw std::runtime_error("missing encrypt element");
            }
            SectionKey key;
            key.tag = HexTag(Attribute(element, "type"));
            const pugi::xml_node wrapped = element.child("key");
            // Without a key child, wrappedKeyLength stays 0, so the section is unkeyed and only
            // the tag is stored.
            if (wrapped)
            {
                tarvlib::crypto::HexDecodeInto(Text(wrapped), key.wrappedKey);
                key.wrappedKeyLength = gsl::narrow<std::uint32_t>(key.wrappedKey.size());
                // The cert section is found among this section's siblings by its name attribute.
                // If there is none, pugixml's null node has an empty name, and
                // ApplySectionInstruction throws its unrecognized-instruction error.
                const pugi::xml_node cert = section.parent().find_child_by_attribute("name", "cert");
                key.Unwrap(ApplySectionInstruction(oldContainer, zip, cert, name));
            }
            return key;
        }

        void AddNewSection(
            Tarvtainer& newContainer,
            const Tarvtainer& oldContainer,
            tarvlib::zip::ZipReader& zip,
            const pugi::xml_node& section,
            const std::string& name)
        {
            const std::string sectionName = Attribute(section, "name");
            const SectionCompression compression = ReadCompression(section);
            const SectionChecksum checksum = ReadChecksum(section);
            // Everything is read and decoded before AddSection, so a bad element throws while the
            // rebuilt container is still unchanged.
            const SectionKey key = ReadKey(oldContainer, zip, section, name);
            // std::stoull throws on a missing or non-numeric attribute, and gsl::narrow throws on
            // values beyond 32 bits.
            const auto encodedSize = gsl::narrow<std::uint32_t>(std::stoull(Attribute(section, "encoded-size")));
            const std::string plain = ApplySectionInstruction(oldContainer, zip, section, name);
            newContainer.AddSection(sectionName, compression, checksum, key, encodedSize, plain.size(), plain);
        }

        // The most plain bytes that can encode to the section's announced size: stored and
        // encrypted sections only grow, and deflate shrinks by at most 1032 to 1.
        std::uint64_t MaxPlainSize(const pugi::xml_node& section)
        {
            constexpr std::uint64_t kMaxDeflateRatio = 1032;
            const std::uint64_t encodedSize = gsl::narrow<std::uint32_t>(std::stoull(Attribute(section, "encoded-size")));
            // Example: an announced deflated size of 100 allows 100 * 1032 + 1024 = 104224 plain
            // bytes, while a stored or encrypted one allows 100.
            return ReadCompression(section).IsZlib() ? encodedSize * kMaxDeflateRatio + 1024 : encodedSize;
        }

        pugi::xml_node DeltaRoot(const pugi::xml_document& document, const std::string& name)
        {
            // The leading slash starts the path at the document, so only a top-level
            // tarvtainer-delta element matches.
            const pugi::xml_node root = document.first_element_by_path("/tarvtainer-delta");
            if (!root)
            {
                throw std::runtime_error(name + ": malformed delta: root element is not <tarvtainer-delta>");
            }
            return root;
        }
    } // namespace

    SectionCompression ReadCompression(const pugi::xml_node& section)
    {
        SectionCompression compression;
        const pugi::xml_node element = section.child("compress");
        compression.tag = HexTag(Attribute(element, "type"));
        if (compression.IsZlib())
        {
            // The four deflate attributes are read only for COZL, and std::stoi throws if any is
            // missing or not numeric.
            compression.level = std::stoi(Attribute(element, "deflate-level"));
            compression.windowBits = std::stoi(Attribute(element, "deflate-wbits"));
            compression.memLevel = std::stoi(Attribute(element, "deflate-mlevel"));
            compression.strategy = std::stoi(Attribute(element, "deflate-strategy"));
        }
        return compression;
    }

    std::string ApplySectionInstruction(
        const Tarvtainer& oldContainer, tarvlib::zip::ZipReader& patch, const pugi::xml_node& instruction, const std::string& name)
    {
        // The element's own name selects the instruction, compared exactly against the three
        // names.
        const std::string instructionName = instruction.name();
        if (instructionName == copySection)
        {
            const SectionEntry* old = FindOldSection(oldContainer, instruction);
            if (old == nullptr)
            {
                throw std::runtime_error("Cannot copy section: missing");
            }
            // Copy yields the old section's decoded plain bytes, which the caller encodes again
            // with the new section's settings.
            return DecodeSection(oldContainer.BlockOf(*old), *old);
        }
        if (instructionName == emitSection)
        {
            return ReadZipEntry(patch, Attribute(instruction, "src"));
        }
        if (instructionName == patchSection)
        {
            const SectionEntry* old = FindOldSection(oldContainer, instruction);
            if (old == nullptr)
            {
                throw std::runtime_error("Cannot patch section: missing");
            }
            const std::string oldPlain = DecodeSection(oldContainer.BlockOf(*old), *old);
            const std::string bsdiffPatch = ReadZipEntry(patch, Attribute(instruction, "patch"));
            // The bound stops the patch from producing more plain bytes than the new section's
            // announced encoded size could hold.
            return BsdiffPatchPlugin().ApplyBounded(oldPlain, bsdiffPatch, name, MaxPlainSize(instruction));
        }
        throw std::runtime_error("unrecognized delta instruction '" + instructionName + "': cannot apply delta");
    }

    std::string ApplyTarvtainerDelta(std::string_view oldContainer, std::string_view patch, const std::string& name)
    {
        const Tarvtainer old = Tarvtainer::Parse(oldContainer);
        auto zip = tarvlib::zip::ZipReader::FromMemory(patch, std::nullopt);
        const std::string deltaXml = ReadZipEntry(zip, "delta.xml");

        pugi::xml_document document;
        // The text ends at its first zero byte.
        const pugi::xml_parse_result parsed = document.load_string(deltaXml.c_str());
        if (!parsed)
        {
            throw std::runtime_error(name + ": cannot parse delta XML: " + parsed.description());
        }
        const pugi::xml_node root = DeltaRoot(document, name);
        const std::string id = tarvlib::crypto::HexDecode(Attribute(root, "uniq"));
        // An empty decoded id is refused here; any other length except 16 is refused by SetId.
        if (id.empty())
        {
            throw std::runtime_error(name + ": malformed delta: no unique id");
        }
        Tarvtainer rebuilt = Tarvtainer::SetId(id);
        // Sections are added in document order, which becomes their order in the rebuilt file;
        // non-element children are skipped.
        for (const pugi::xml_node section : root.children())
        {
            if (section.type() == pugi::node_element)
            {
                AddNewSection(rebuilt, old, zip, section, name);
            }
        }
        std::ostringstream out;
        // Write recomputes the layout and both CRCs, so the returned bytes form a complete
        // container.
        rebuilt.Write(out);
        return std::move(out).str();
    }
} // namespace tarvlib::vesk3::delta
