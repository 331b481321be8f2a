/*
 * Parses manifest entries character by character. An entry line has the form "\"<path>\" <size>
 * <sha1>\n". Each following line that starts with '#' and matches a digest pattern stores that
 * digest in the last entry, and any other '#' line is skipped. Results go into a local vector and
 * replace the caller's only when end of file is reached with no failure.
 */
#include "tarvlib/manifest/ManifestEntriesReader.h"

#include "tarvlib/crypto/DigestAlgorithm.h"
#include "tarvlib/manifest/ManifestLineMatcher.h"
#include "tarvlib/manifest/ManifestTextParser.h"

#include <string>

namespace tarvlib::manifest
{
    namespace
    {
        using Traits = std::istream::traits_type;
        using namespace tarvlib::crypto;

        // Printable ASCII except the characters no file name of a product may hold.
        bool IsPathChar(int c)
        {
            // This rejects control characters, DEL and every non-ASCII byte, while both slashes
            // and spaces are allowed.
            if (c < 0x20 || c > 0x7E)
            {
                return false;
            }
            switch (c)
            {
                case '"':
                case '*':
                case ':':
                case '<':
                case '>':
                case '?':
                case '|':
                    return false;
                default:
                    return true;
            }
        }

        bool IsLowerHex(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

        // Takes one character that must be `expected`; fails the stream otherwise.
        bool Expect(std::istream& in, char expected)
        {
            const int c = in.get();
            // to_int_type makes the comparison work for any char value, and get's eof at end of
            // input also counts as a mismatch.
            if (c != Traits::to_int_type(expected))
            {
                in.setstate(std::ios::failbit);
                return false;
            }
            return true;
        }

        std::string TakeWhile(std::istream& in, bool (*predicate)(int))
        {
            std::string taken;
            // Peeking first leaves the first non-matching character in the stream for the
            // following Expect.
            for (int c = in.peek(); c != Traits::eof() && predicate(c); c = in.peek())
            {
                taken.push_back(static_cast<char>(in.get()));
            }
            return taken;
        }

        bool ReadEntryLine(std::istream& in, ManifestEntry& entry)
        {
            // Every entry line carries a sha1 field, so Sha1 is always in the mask.
            entry.algorithms = Sha1;
            if (!Expect(in, '"'))
            {
                return false;
            }
            const std::string path = TakeWhile(in, IsPathChar);
            if (!Expect(in, '"') || !Expect(in, ' '))
            {
                return false;
            }
            in >> entry.size; // the stream's own unsigned extraction; whitespace skipping is off
            // !in catches a missing or overflowing number before the separator is checked.
            if (!in || !Expect(in, ' '))
            {
                return false;
            }
            // The sha1 field may be empty, as in "\"a\" 5 \n", which is still accepted.
            entry.sha1 = TakeWhile(in, IsLowerHex);
            if (!Expect(in, '\n'))
            {
                return false;
            }
            entry.writtenPath = path;
            return true;
        }

        std::string* FieldFor(ManifestEntry& entry, std::string_view name, DigestAlgorithm& algorithm)
        {
            if (!DigestAlgorithmFromName(name, algorithm))
            {
                return nullptr;
            }
            switch (algorithm)
            {
                case Sha256:
                    return &entry.sha256;
                case Sha384:
                    return &entry.sha384;
                case Sha3_256:
                    return &entry.sha3_256;
                case Sha3_384:
                    return &entry.sha3_384;
                // Sha1 and any other algorithm have no field here, so their lines are ignored.
                default:
                    return nullptr;
            }
        }

        void ApplyDigestLine(std::string_view line, ManifestEntry& entry)
        {
            const auto match = MatchDigestLine(line);
            DigestAlgorithm algorithm{};
            std::string* field = match ? FieldFor(entry, match->name, algorithm) : nullptr;
            if (field != nullptr)
            {
                *field = std::string(match->value);
                // A repeated digest line overwrites the earlier value, and the mask is unchanged.
                entry.algorithms |= algorithm;
            }
        }
    } // namespace

    std::istream& ParseManifestEntries(std::istream& in, std::vector<ManifestEntry>& entries)
    {
        // This stays off on the caller's stream afterwards. Without it, the size extraction would
        // skip spaces and line feeds that Expect must see.
        in.unsetf(std::ios::skipws);
        std::vector<ManifestEntry> read;
        std::string buffer;
        for (;;)
        {
            const int next = in.peek();
            if (next == Traits::eof())
            {
                if (!in.fail())
                {
                    // A failure anywhere earlier returns before this point, leaving entries
                    // untouched.
                    entries = std::move(read);
                }
                return in;
            }
            if (next == '"')
            {
                ManifestEntry entry;
                if (!ReadEntryLine(in, entry))
                {
                    return in;
                }
                read.push_back(std::move(entry));
            }
            else if (next == '#')
            {
                std::string_view line;
                if (!ReadManifestLine(in, buffer, line))
                {
                    in.setstate(std::ios::failbit);
                    return in;
                }
                // Digest lines before the first entry have no entry to attach to and are dropped.
                if (!read.empty())
                {
                    ApplyDigestLine(line, read.back());
                }
            }
            else
            {
                // Any other first character, including a blank line or a space, fails the whole
                // parse.
                in.setstate(std::ios::failbit);
                return in;
            }
        }
    }

    std::istream& operator>>(std::istream& in, std::vector<ManifestEntry>& entries)
    {
        return ParseManifestEntries(in, entries);
    }
} // namespace tarvlib::manifest
