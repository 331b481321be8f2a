#include "tarvlib/vesk3/PackageDigestCache.h"

#include <cstdint>
#include <ctime>

namespace tarvlib::vesk3
{
    namespace
    {
        bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

        bool Earlier(const timespec& a, const timespec& b)
        {
            return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
        }

        // The clock the kernel stamps file times with.
        timespec FileClockNow()
        {
            timespec now{};
            ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
            return now;
        }
    } // namespace

    PackageMetadata PackageDigestCache::Measure(
        const std::filesystem::path& file, const std::function<PackageMetadata()>& measure)
    {
        const timespec start = FileClockNow();
        const std::optional<Identity> before = IdentityOf(file);
        const auto known = entries_.find(file);
        if (before && known != entries_.end() && known->second.settled && Same(known->second.identity, *before))
        {
            return known->second.measured;
        }
        entries_.erase(file);
        PackageMetadata measured = measure();
        const std::optional<Identity> after = IdentityOf(file);
        // A file whose content time is not before the start could still be written unnoticed;
        // one whose change time is not could still be written and set back to that content time.
        if (before && after && Same(*before, *after) && Earlier(after->modified, start))
        {
            entries_.insert_or_assign(file, Entry{*after, measured, Earlier(after->changed, start)});
        }
        return measured;
    }

    void PackageDigestCache::Written(const std::filesystem::path& file, const PackageMetadata& measured)
    {
        entries_.erase(file);
        const std::optional<Identity> now = IdentityOf(file);
        if (!now || static_cast<std::uint64_t>(now->size) != measured.size)
        {
            return;
        }
        // Settled at once, unlike a measure read back from disk: these bytes were hashed as this
        // process wrote them, so no writer ran behind a reader. A later change moves the identity
        // off the recorded one, as for every entry (the same trust Renamed gives a download).
        entries_.insert_or_assign(file, Entry{*now, measured, true});
    }

    void PackageDigestCache::Renamed(const std::filesystem::path& from, const std::filesystem::path& to)
    {
        const auto known = entries_.find(from);
        entries_.erase(to);
        if (known == entries_.end())
        {
            return;
        }
        Entry entry = known->second;
        entries_.erase(known);
        const std::optional<Identity> now = IdentityOf(to);
        if (now && SameContentTimes(entry.identity, *now))
        {
            entry.identity = *now;
            entry.settled = true;
            entries_.insert_or_assign(to, entry);
        }
    }

    std::optional<PackageDigestCache::Identity> PackageDigestCache::IdentityOf(const std::filesystem::path& file)
    {
        struct stat status
        {
        };
        if (::stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        {
            return std::nullopt;
        }
        return Identity{status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
    }

    bool PackageDigestCache::SameContentTimes(const Identity& a, const Identity& b)
    {
        return a.device == b.device && a.inode == b.inode && a.size == b.size && SameTime(a.modified, b.modified);
    }

    bool PackageDigestCache::Same(const Identity& a, const Identity& b)
    {
        return SameContentTimes(a, b) && SameTime(a.changed, b.changed);
    }
} // namespace tarvlib::vesk3
