#include "tarvlib/manifest/ManifestEntry.h"

#include "tarvlib/base/ErrorCategory.h"
#include "tarvlib/base/FileDescriptor.h"
#include "tarvlib/base/FormatExceptionDetail.h"
#include "tarvlib/crypto/MultiDigest.h"
#include "tarvlib/logging/LogStream.h"

#include <array>
#include <cerrno>
#include <fcntl.h>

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

        ManifestEntryStatus Compare(const ManifestEntry& entry, MultiDigest& digests)
        {
            if (digests.byteCount != entry.size)
            {
                TARVLIB_LOG(LogLevel::Warning) << "Corrupt manifested file " << entry.path << ": size is "
                                               << digests.byteCount << ", expected " << entry.size;
                return ManifestEntryStatus::Invalid;
            }
            for (const auto& [algorithm, expected] : comparisonOrder)
            {
                if (!digests.hasAlgorithm(algorithm))
                {
                    continue;
                }
                const std::string actual = digests.hexDigest(algorithm);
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
            MultiDigest digests(algorithms);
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
            digests.updateFromFd(fd.Get());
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
