#include "tarvlib/manifest/ManifestEntry.h"

#include "tarvlib/base/ErrorCategory.h"
#include "tarvlib/base/FileDescriptor.h"
#include "tarvlib/base/FormatExceptionDetail.h"
#include "tarvlib/crypto/BackgroundDigest.h"
#include "tarvlib/crypto/MultiDigest.h"
#include "tarvlib/logging/LogStream.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace tarvlib::manifest
{
    namespace
    {
        using namespace tarvlib::crypto;
        using tarvlib::logging::LogLevel;

        struct ExpectedDigest
        {
            DigestAlgorithm algorithm;
            const std::string ManifestEntry::*expected;
        };

        // Strongest first, so that a file wrong in several digests is reported by the strongest.
        constexpr std::array<ExpectedDigest, 5> comparisonOrder{ {
            { Sha3_384, &ManifestEntry::sha3_384 },
            { Sha384, &ManifestEntry::sha384 },
            { Sha3_256, &ManifestEntry::sha3_256 },
            { Sha256, &ManifestEntry::sha256 },
            { Sha1, &ManifestEntry::sha1 },
        } };

        // The digests of one file from one read of it, each on a thread of its own beside the
        // read (BackgroundDigest), so that a large file takes about as long as its slowest digest
        // rather than the sum of them and the reads.
        class FileDigests
        {
        public:
            explicit FileDigests(int algorithms)
            {
                for (const auto& [algorithm, expected] : comparisonOrder)
                {
                    if ((algorithms & algorithm) != 0)
                    {
                        running_.emplace_back(std::make_unique<BackgroundDigest>(algorithm));
                    }
                }
            }

            // Feeds everything read() returns, 8 KiB at a time (ForEachRead).
            void ReadFrom(int fd)
            {
                ForEachRead(fd, [this](std::string_view piece) {
                    byteCount_ += piece.size();
                    for (const auto& digest : running_)
                    {
                        digest->Update(piece);
                    }
                });
                for (const auto& digest : running_)
                {
                    done_.push_back(digest->Finish());
                }
            }

            std::uint64_t ByteCount() const { return byteCount_; }

            // The hex digest, when the algorithm was listed.
            std::optional<std::string> HexDigest(DigestAlgorithm algorithm)
            {
                for (MultiDigest& digest : done_)
                {
                    if (digest.hasAlgorithm(algorithm))
                    {
                        return digest.hexDigest(algorithm);
                    }
                }
                return std::nullopt;
            }

        private:
            std::uint64_t byteCount_ = 0;
            std::vector<std::unique_ptr<BackgroundDigest>> running_;
            std::vector<MultiDigest> done_;
        };

        ManifestEntryStatus Compare(const ManifestEntry& entry, FileDigests& digests)
        {
            if (digests.ByteCount() != entry.size)
            {
                TARVLIB_LOG(LogLevel::Warning) << "Corrupt manifested file " << entry.path << ": size is "
                                               << digests.ByteCount() << ", expected " << entry.size;
                return ManifestEntryStatus::Invalid;
            }
            for (const auto& [algorithm, expected] : comparisonOrder)
            {
                const std::optional<std::string> actual = digests.HexDigest(algorithm);
                if (actual && *actual != entry.*expected)
                {
                    TARVLIB_LOG(LogLevel::Warning) << "Corrupt manifested file " << entry.path << ": "
                                                   << DigestAlgorithmName(algorithm) << " is " << *actual
                                                   << ", expected " << entry.*expected;
                    return ManifestEntryStatus::Invalid;
                }
            }
            return ManifestEntryStatus::Valid;
        }
    } // namespace

    ManifestEntryStatus ManifestEntry::check() const
    {
        try
        {
            FileDigests digests(algorithms);
            // Non-blocking, so that a listed path that is a FIFO cannot stall the check in open();
            // regular files read the same either way.
            tarvlib::raii::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
            if (!fd.IsValid())
            {
                const int error = errno;
                if (error != ENOENT)
                {
                    TARVLIB_LOG(LogLevel::Warning) << "Error opening manifested file " << path << ": "
                                                   << tarvlib::string::FormatSystemError(error);
                }
                return ManifestEntryStatus::Missing;
            }
            digests.ReadFrom(fd.Get());
            return Compare(*this, digests);
        }
        catch (const std::exception& e)
        {
            TARVLIB_LOG(LogLevel::Warning) << "Error verifying manifested file " << path << ": "
                                           << tarvlib::string::FormatExceptionDetail::CharTraits<char>::ToString(e);
            return ManifestEntryStatus::Invalid;
        }
    }
} // namespace tarvlib::manifest
