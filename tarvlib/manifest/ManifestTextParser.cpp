/*
 * Splits a manifest stream into signed text and signature records with a line-driven state
 * machine. ParseManifestText restores each line's feed, hands the line to Parser::take, then calls
 * Parser::finish once input ends or a read fails. Body lines and the strong section after them are
 * copied into one counted text, while legacy-block lines go only into the signature record. finish
 * moves the text into the ManifestText and points both spans at it.
 */
#include "tarvlib/manifest/ManifestTextParser.h"

#include "tarvlib/manifest/ManifestLineMatcher.h"

#include <stdexcept>

namespace tarvlib::manifest
{
    namespace
    {
        using tarvlib::crypto::SignatureRecord;

        constexpr std::string_view beginSignature = "-----BEGIN SIGNATURE-----\n";
        constexpr std::string_view endSignature = "-----END SIGNATURE-----\n";
        constexpr std::string_view beginCertificate = "-----BEGIN CERTIFICATE-----\n";
        constexpr std::string_view endCertificate = "-----END CERTIFICATE-----\n";

        // Wraps one base64 line in certificate markers, giving the same PEM shape that a legacy
        // block gathers line by line.
        std::string PemOfCertificateLine(std::string_view base64)
        {
            std::string pem(beginCertificate);
            pem.append(base64).append("\n").append(endCertificate);
            return pem;
        }

        void AddCertificate(SignatureRecord& record, std::string pem)
        {
            if (record.certificate.empty())
            {
                record.certificate = std::move(pem);
            }
            else
            {
                record.intermediates.push_back(std::move(pem));
            }
        }

        class Parser
        {
        public:
            explicit Parser(ManifestText& manifest) : manifest_(manifest) {}

            // `line` includes its line feed.
            void take(std::string_view line)
            {
                switch (state_)
                {
                    case ManifestParseState::Body:
                        takeBodyLine(line);
                        break;
                    case ManifestParseState::StrongSignatures:
                        takeStrongLine(line);
                        break;
                    case ManifestParseState::LegacySignature:
                        takeLegacySignatureLine(line);
                        break;
                    case ManifestParseState::LegacyCertificates:
                        takeLegacyCertificateLine(line);
                        break;
                }
            }

            void finish()
            {
                finishRecord();
                // The spans are taken only after this move, from manifest_.text, because before it
                // the bytes sit in collected_.
                manifest_.text = std::move(collected_);
                const std::string_view text = manifest_.text;
                // Example: body lines of 4 and 6 bytes, then one 20-byte strong line, give
                // countedLength_ 30 and bodyLength_ 10, so legacySpan covers 30 bytes and
                // strongSpan the first 10.
                manifest_.legacySpan = text.substr(0, std::min(countedLength_, text.size()));
                manifest_.strongSpan = text.substr(0, std::min(bodyLength_, text.size()));
                if (manifest_.text.size() != countedLength_)
                {
                    throw std::runtime_error("Manifest file parse error");
                }
                // Reached only when no line was collected; a text that starts with strong lines
                // passes with an empty strongSpan.
                if (bodyLength_ == 0 && countedLength_ == 0)
                {
                    throw std::runtime_error("Manifest file missing body");
                }
            }

        private:
            // Precondition: the line is non-empty and ends in its feed, which ParseManifestText
            // appends to every line.
            static std::string_view WithoutLineFeed(std::string_view line) { return line.substr(0, line.size() - 1); }

            void collect(std::string_view line)
            {
                collected_.append(line);
                countedLength_ += line.size();
            }

            // The pending record is finished while the state still names the strong section, so
            // the last strong record is kept as strong; the legacy record is always SHA-1.
            void startLegacyBlock()
            {
                finishRecord();
                record_.algorithm = tarvlib::crypto::Sha1;
                state_ = ManifestParseState::LegacySignature;
            }

            void takeBodyLine(std::string_view line)
            {
                if (line == beginSignature)
                {
                    startLegacyBlock();
                }
                else if (MatchStrongSignatureLine(WithoutLineFeed(line)))
                {
                    state_ = ManifestParseState::StrongSignatures;
                    takeStrongLine(line);
                }
                else
                {
                    collect(line);
                    // Once the strong section starts, no later line extends the body, even one
                    // that reads like body text.
                    bodyLength_ = countedLength_;
                }
            }

            void takeStrongLine(std::string_view line)
            {
                if (line == beginSignature)
                {
                    startLegacyBlock();
                    return;
                }
                // Every strong-section line is collected, so all of them fall under the legacy
                // signature but not under the strong ones.
                collect(line);
                const std::string_view content = WithoutLineFeed(line);
                if (const auto signature = MatchStrongSignatureLine(content))
                {
                    finishRecord();
                    tarvlib::crypto::DigestAlgorithm algorithm{};
                    // An unknown algorithm name leaves the signature empty, so that record and its
                    // certificates are dropped by finishRecord.
                    if (tarvlib::crypto::DigestAlgorithmFromName(signature->name, algorithm))
                    {
                        record_.algorithm = algorithm;
                        record_.signature = std::string(signature->value);
                    }
                }
                else if (const auto certificate = MatchCertificateLine(content);
                         certificate && certificate->name == "cert")
                {
                    AddCertificate(record_, PemOfCertificateLine(certificate->value));
                }
            }

            void takeLegacySignatureLine(std::string_view line)
            {
                if (line == endSignature)
                {
                    state_ = ManifestParseState::LegacyCertificates;
                }
                else
                {
                    // Base64 lines are joined without their feeds and never collected, so the
                    // legacy block lies outside both spans.
                    record_.signature.append(WithoutLineFeed(line));
                }
            }

            void takeLegacyCertificateLine(std::string_view line)
            {
                // A BEGIN line restarts the buffer, so text between blocks never reaches a PEM; a
                // second BEGIN SIGNATURE here is only buffered, so there is at most one legacy
                // record.
                if (line == beginCertificate)
                {
                    certificateCollector_.clear();
                }
                certificateCollector_.append(line);
                if (line == endCertificate)
                {
                    AddCertificate(record_, certificateCollector_);
                }
            }

            // Keeps the record when it is complete, as strong or legacy by the current state.
            void finishRecord()
            {
                // A record needs both a signature and a certificate; it is reset either way, so no
                // part carries into the next record.
                if (!record_.signature.empty() && !record_.certificate.empty())
                {
                    auto& kept = state_ == ManifestParseState::StrongSignatures ? manifest_.strongSignatures
                                                                                 : manifest_.legacySignatures;
                    kept.push_back(record_);
                }
                record_ = SignatureRecord{};
            }

            ManifestText& manifest_;
            ManifestParseState state_ = ManifestParseState::Body;
            SignatureRecord record_;
            std::string collected_;
            std::size_t countedLength_ = 0;
            std::size_t bodyLength_ = 0;
            std::string certificateCollector_;
        };
    } // namespace

    bool ReadManifestLine(std::istream& in, std::string& buffer, std::string_view& line)
    {
        // Room for MaxManifestLineLength characters plus getline's null; a longer line sets
        // failbit and ends the read.
        buffer.resize(MaxManifestLineLength + 1);
        in.getline(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto taken = static_cast<std::size_t>(in.gcount());
        // An empty line still extracts its feed, so taken is 1 and the line has length 0.
        if (in.fail() || taken == 0)
        {
            return false;
        }
        // gcount counts the line feed when there was one; a last line cut off by the end of the
        // input has none.
        const std::size_t length = in.eof() ? taken : taken - 1;
        line = std::string_view(buffer.data(), length);
        return true;
    }

    std::istream& ParseManifestText(std::istream& in, ManifestText& manifest)
    {
        Parser parser(manifest);
        std::string buffer;
        std::string lineWithFeed;
        std::string_view line;
        // The peek ends the loop at a clean end of input, so reaching the end alone does not fail
        // the stream.
        while (in.peek() != std::istream::traits_type::eof() && ReadManifestLine(in, buffer, line))
        {
            lineWithFeed.assign(line).push_back('\n');
            parser.take(lineWithFeed);
        }
        // Runs after a failed read too, so the lines before an overlong one are still parsed.
        parser.finish();
        return in;
    }

    std::istream& operator>>(std::istream& in, ManifestText& manifest) { return ParseManifestText(in, manifest); }
} // namespace tarvlib::manifest
