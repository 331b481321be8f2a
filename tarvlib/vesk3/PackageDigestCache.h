#pragma once

#include "tarvlib/vesk3/PackageStore.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

namespace tarvlib::vesk3
{
    // The measured size and SHA-256 of package files already read in one session, so that the
    // download check, the thumbprints and the extraction of one update read each package once.
    // An entry holds only while the file keeps the identity it had when it was measured (device,
    // inode, size, modification and change time): writing, truncating, replacing, touching or
    // renaming the file ends it. A file changed in the clock tick in which its measure began is
    // not stored, since a second change within that tick could keep every one of those values.
    // The cache never decides whether a package is acceptable; it only
    // spares reading the same bytes again, and the caller checks the result as before.
    class PackageDigestCache
    {
    public:
        // The stored measure when the file is unchanged since it was taken, else measure(), which
        // is stored when the file kept one identity while it ran and was last changed before.
        PackageMetadata Measure(const std::filesystem::path& file, const std::function<PackageMetadata()>& measure);

        // Remembers the measure of a file that this process has just written whole and hashed on
        // the way (a download), so that checking it needs no second read. It holds while the
        // file keeps the identity it has now, and only when that identity still has the measured
        // size.
        void Written(const std::filesystem::path& file, const PackageMetadata& measured);

        // Moves the measure of a file that this process has just renamed (which alters its change
        // time only): it follows when `to` is still the measured file by device, inode, size and
        // modification time, which a write would have moved past the measure's start.
        void Renamed(const std::filesystem::path& from, const std::filesystem::path& to);

    private:
        struct Identity
        {
            dev_t device = 0;
            ino_t inode = 0;
            off_t size = 0;
            timespec modified{};
            timespec changed{};
        };
        struct Entry
        {
            Identity identity;
            PackageMetadata measured;
            bool settled = false; // changed before the measure began: may answer a lookup
        };

        static std::optional<Identity> IdentityOf(const std::filesystem::path& file);
        static bool SameContentTimes(const Identity& a, const Identity& b);
        static bool Same(const Identity& a, const Identity& b);

        std::map<std::filesystem::path, Entry> entries_;
    };
} // namespace tarvlib::vesk3
