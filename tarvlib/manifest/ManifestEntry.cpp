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
#include <optional>
#include <string_view>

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

        // The digests of one file from one read of it: SHA-1 on the reading thread, the other
        // listed digests on a second thread, so that a large file takes about as long as its
        // slowest digest rather than the sum of them.
        class FileDigests
        {
        public:
            explicit FileDigests(int algorithms) : near_(algorithms & Sha1)
            {
                if ((algorithms & ~Sha1) != 0)
                {
                    far_.emplace(algorithms & ~Sha1);
                }
            }

            // Feeds everything read() returns, 8 KiB at a time (ForEachRead).
            void ReadFrom(int fd)
            {
                ForEachRead(fd, [this](std::string_view piece) {
                    near_.update(piece);
                    if (far_)
                    {
                        far_->Update(piece);
                    }
                });
                if (far_)
                {
                    farDone_.emplace(far_->Finish());
                }
            }

            std::uint64_t ByteCount() const { return near_.byteCount; }

            bool Has(DigestAlgorithm algorithm) const
            {
                return near_.hasAlgorithm(algorithm) || (farDone_ && farDone_->hasAlgorithm(algorithm));
            }

            std::string HexDigest(DigestAlgorithm algorithm)
            {
                return near_.hasAlgorithm(algorithm) ? near_.hexDigest(algorithm) : farDone_->hexDigest(algorithm);
            }

        private:
            MultiDigest near_;
            std::optional<BackgroundDigest> far_;
            std::optional<MultiDigest> farDone_;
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
                if (!digests.Has(algorithm))
                {
                    continue;
                }
                const std::string actual = digests.HexDigest(algorithm);
                if (actual != entry.*expected)
                {
                    TARVLIB_LOG(LogLevel::Warning) << "Corrupt manifested file " << entry.path << ": "
                                                   << DigestAlgorithmName(algorithm) << " is " << actual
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
