/*
 * Loads trusted roots as raw PEM text: only regular listing entries ending in ".crt" are read.
 * Directories are scanned in the order given, so entries come grouped by directory, and within
 * each directory in the iterator's order.
 */
#include "tarvlib/crypto/TrustStore.h"

#include "tarvlib/file/ReadFile.h"

namespace tarvlib::crypto
{
    namespace fs = std::filesystem;

    namespace
    {
        // Matches case-sensitively and on the last extension only, so "a.CRT" and "a.crt.bak" are
        // both skipped.
        bool IsCertificateFile(const fs::path& path) { return path.extension() == ".crt"; }

        // The round trip through a wide string refuses names that are not valid UTF-8 with
        // std::filesystem::filesystem_error "Cannot convert character sequence".
        fs::path CheckedName(const fs::path& path) { return fs::path(path.wstring()); }

        void LoadDirectory(const fs::path& directory, std::vector<TrustStore::Entry>& entries)
        {
            // The throwing fs::status returns a not-found status without throwing, so a missing
            // path is skipped here; other status errors still throw.
            if (!fs::is_directory(fs::status(directory)))
            {
                return;
            }
            for (const auto& entry : fs::directory_iterator(directory))
            {
                if (IsCertificateFile(entry.path()))
                {
                    // Nothing is parsed here; a file that is not a certificate only fails later,
                    // when a chain check reads the roots.
                    entries.push_back({ tarvlib::filesystem::ReadFile(CheckedName(entry.path()), std::ios_base::openmode{}) });
                }
            }
        }
    } // namespace

    TrustStore::TrustStore(const std::vector<fs::path>& directories, int checkTime_) : checkTime(checkTime_)
    {
        for (const auto& directory : directories)
        {
            LoadDirectory(directory, entries);
        }
    }

    // Wraps the single directory in a list, so the rules above apply unchanged.
    TrustStore LoadTrustStore(const fs::path& directory, int checkTime)
    {
        return TrustStore(std::vector<fs::path>{ directory }, checkTime);
    }
} // namespace tarvlib::crypto
