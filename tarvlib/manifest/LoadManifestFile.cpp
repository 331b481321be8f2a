/*
 * Loads a signed manifest. It checks that the file exists, parses its text, verifies one set of
 * signatures and then parses entries only from the text span those signatures cover. Each entry's
 * written path is normalised and joined to the manifest's absolute directory. Any failure throws
 * with the manifest's name, so callers get all entries or none.
 */
#include "tarvlib/manifest/LoadManifestFile.h"

#include "tarvlib/base/ErrorCategory.h"
#include "tarvlib/base/FormatExceptionDetail.h"
#include "tarvlib/crypto/VerifySignatures.h"
#include "tarvlib/manifest/ManifestEntriesReader.h"
#include "tarvlib/manifest/ManifestTextParser.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace tarvlib::manifest
{
    namespace fs = std::filesystem;
    using namespace tarvlib::crypto;

    namespace
    {
        // Strong signatures, when present, are the only ones consulted.
        std::string_view VerifyAndChooseSpan(const fs::path& manifest, const ManifestText& text,
                                             const TrustStore& roots)
        {
            const std::string name = manifest.string();
            if (text.strongSignatures.empty() && text.legacySignatures.empty())
            {
                throw std::runtime_error("Error verifying file " + name + ": no signatures");
            }
            // When strong signatures exist, the legacy ones are ignored even if they would verify.
            const bool strong = !text.strongSignatures.empty();
            try
            {
                if (strong)
                {
                    // The mask passes both 384-bit algorithms to VerifySignatures.
                    VerifySignatures(roots, text.strongSpan, text.strongSignatures, Sha384 | Sha3_384);
                }
                else
                {
                    VerifySignatures(roots, text.legacySpan, text.legacySignatures, Sha1);
                }
            }
            catch (const std::exception& e)
            {
                // Any verification error is rethrown with the manifest's name in front of the
                // original detail.
                throw std::runtime_error("Error verifying file " + name + ": " +
                                         tarvlib::string::FormatExceptionDetail::CharTraits<char>::ToString(e));
            }
            // The view points into text, which the caller keeps alive and copies at once.
            return strong ? text.strongSpan : text.legacySpan;
        }
    } // namespace

    fs::path NormaliseWrittenPath(const fs::path& written)
    {
        std::string text = written.string();
        // For example, "dir\.\file.txt" becomes "dir/./file.txt", and the loop below yields
        // "dir/file.txt".
        std::replace(text.begin(), text.end(), '\\', '/');
        fs::path normalised;
        for (const auto& component : fs::path(text))
        {
            // Iteration yields an empty component for a trailing separator, which is dropped here
            // along with ".".
            if (!component.empty() && component != ".")
            {
                normalised /= component;
            }
        }
        return normalised;
    }

    std::vector<ManifestEntry> LoadManifestFile(const fs::path& manifest, const TrustStore& roots)
    {
        const std::string name = manifest.string();
        if (!fs::exists(fs::status(manifest)))
        {
            throw std::system_error(ENOENT, tarvlib::string::TarvlibErrorCategory(), "Missing manifest file " + name);
        }
        std::ifstream in(manifest, std::ios::binary);
        if (!in)
        {
            throw std::system_error(errno, tarvlib::string::TarvlibErrorCategory(), "Error opening file " + name);
        }
        ManifestText text;
        in >> text;
        // A failed parse of the whole text is reported before any signature work.
        if (in.fail() || in.bad())
        {
            throw std::runtime_error("Error parsing file " + name);
        }

        // Only the verified span is parsed for entries, so text outside it cannot add entries.
        std::istringstream signedText{ std::string(VerifyAndChooseSpan(manifest, text, roots)) };
        std::vector<ManifestEntry> entries;
        signedText >> entries;
        // Only fail is checked, because success leaves eof set.
        if (signedText.fail())
        {
            throw std::runtime_error("Error parsing file " + name + ": bad syntax");
        }

        // Made absolute first: a bare file name has an empty parent, which absolute() refuses.
        const fs::path directory = fs::absolute(manifest).parent_path();
        for (auto& entry : entries)
        {
            entry.writtenPath = NormaliseWrittenPath(entry.writtenPath);
            entry.path = directory / entry.writtenPath;
        }
        return entries;
    }
} // namespace tarvlib::manifest
