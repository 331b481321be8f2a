/*
 * Keeps the issued and refreshed times of the last Kov refresh between runs, as a JSON object of
 * whole seconds mapped to optional system-clock time points. Load reads the path manager's file
 * and treats a missing file as an empty record. It converts each member through readTime, which
 * turns absent, null or out-of-range values into empty optionals and rejects non-numbers. Save
 * writes both members back, empty ones as null, by an atomic file replacement. Filesystem and JSON
 * errors are rethrown nested inside LoadException or SaveException.
 */
#include "ZylDownloader/CachedKovData/CachedKovData.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/IFileNotFoundException.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/Logging/LoggingMacros.h"
#include "Common/UpdateUtilities/DefaultFileMode.h"
#include "Common/UtilityImpl/TimeUtils.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>

namespace ZylDownloader
{
    namespace
    {
        using nlohmann::json;
        using TimePoint = CachedKovData::TimePoint;

        // A function-local static, so the logger is looked up once, on first use.
        const log4cplus::Logger& logger()
        {
            static const log4cplus::Logger instance = Common::Logging::getLogger("zyldownloader");
            return instance;
        }

        // Whole seconds that the nanosecond clock can hold.
        constexpr std::int64_t LatestSeconds =
            std::chrono::duration_cast<std::chrono::seconds>(TimePoint::duration::max()).count();

        // The bounds are symmetric, so seconds within them convert to the clock's nanosecond
        // duration without overflow.
        std::optional<TimePoint> fromSeconds(std::int64_t seconds)
        {
            if (seconds > LatestSeconds || seconds < -LatestSeconds)
            {
                return std::nullopt;
            }
            return TimePoint{ std::chrono::seconds{ seconds } };
        }

        // A member's whole seconds as a time point; empty when absent, null or out of range.
        std::optional<TimePoint> readTime(const json::object_t& document, const char* key)
        {
            const auto member = document.find(key);
            if (member == document.end() || member->second.is_null())
            {
                return std::nullopt;
            }
            const json& value = member->second;
            // Unsigned values are checked against the limit before narrowing to int64_t, because a
            // value above INT64_MAX would otherwise wrap to a negative number.
            if (value.is_number_unsigned())
            {
                const auto seconds = value.get<std::uint64_t>();
                return seconds > static_cast<std::uint64_t>(LatestSeconds) ? std::nullopt
                                                                           : fromSeconds(static_cast<std::int64_t>(seconds));
            }
            // Signed values may be negative, meaning times before 1970. fromSeconds checks both
            // ends of the range.
            if (value.is_number_integer())
            {
                return fromSeconds(value.get<std::int64_t>());
            }
            if (value.is_number_float())
            {
                // Truncation drops the fraction towards zero: 12.9 gives 12 and -12.9 gives -12.
                const double seconds = std::trunc(value.get<double>());
                // Written as a negated <= so that NaN, which fails every comparison, is refused
                // along with too-large values before the cast.
                if (!(std::fabs(seconds) <= static_cast<double>(LatestSeconds)))
                {
                    return std::nullopt;
                }
                return fromSeconds(static_cast<std::int64_t>(seconds));
            }
            // Strings, booleans, arrays and objects end here. Load catches this runtime_error and
            // wraps it as a LoadException.
            throw std::runtime_error(std::string("type must be number, but is ") + value.type_name());
        }

        json toJson(const std::optional<TimePoint>& time)
        {
            if (!time)
            {
                // An empty time is stored as JSON null, which readTime reads back as empty.
                return nullptr;
            }
            // duration_cast truncates towards zero, so 1.5 s before the epoch is saved as -1.
            return std::chrono::duration_cast<std::chrono::seconds>(time->time_since_epoch()).count();
        }
    } // namespace

    CachedKovData CachedKovData::Load()
    {
        const std::string path = Common::ApplicationConfiguration::applicationPathManager().getCachedKovDataFilePath();
        std::string text;
        try
        {
            // The not-found case is caught before the general filesystem exception, so a missing
            // file returns an empty record instead of failing.
            text = Common::FileSystem::fileSystem()->readFile(path);
        }
        catch (const Common::FileSystem::IFileNotFoundException&)
        {
            return {};
        }
        catch (const Common::FileSystem::IFileSystemException& e)
        {
            // Other filesystem errors become a LoadException, with the original exception nested
            // inside.
            std::throw_with_nested(LoadException(TARVEX_LOCATION, "Failed to load cached KOV data: " + e.what_with_location()));
        }

        CachedKovData data;
        try
        {
            const json document = json::parse(text);
            // get_ref throws a JSON type error unless the document is an object, so text such as
            // [1] or 5 fails here instead of loading as empty.
            const auto& members = document.get_ref<const json::object_t&>();
            data.issuedAt = readTime(members, "issuedAt");
            data.refreshedAt = readTime(members, "refreshedAt");
        }
        catch (const json::exception& e)
        {
            std::throw_with_nested(LoadException(TARVEX_LOCATION, std::string("Failed to load cached KOV data: ") + e.what()));
        }
        catch (const std::runtime_error& e)
        {
            std::throw_with_nested(LoadException(TARVEX_LOCATION, std::string("Failed to load cached KOV data: ") + e.what()));
        }

        // Each time is logged only when it is present.
        if (data.issuedAt)
        {
            LOGDEBUG(logger(), "Cached KOV Data - Issued At: " << Common::UtilityImpl::TimeUtils::MessageTimeStamp(*data.issuedAt));
        }
        if (data.refreshedAt)
        {
            LOGDEBUG(
                logger(), "Cached KOV Data - Refreshed At: " << Common::UtilityImpl::TimeUtils::MessageTimeStamp(*data.refreshedAt));
        }
        return data;
    }

    void CachedKovData::Save(const CachedKovData& data)
    {
        const std::string path = Common::ApplicationConfiguration::applicationPathManager().getCachedKovDataFilePath();
        try
        {
            // Both keys are always written. An empty time becomes null rather than a missing
            // member.
            const json document{ { "issuedAt", toJson(data.issuedAt) }, { "refreshedAt", toJson(data.refreshedAt) } };
            // Replaced by a rename, never rewritten in place: a torn file would load as absent
            // and switch the next run's check against replayed answers off.
            Common::FileSystem::fileSystem()->writeFileAtomically(
                path,
                Common::FileSystem::FileContent(document.dump()),
                Common::ApplicationConfiguration::applicationPathManager().getTempPath(),
                UpdateUtilities::defaultFileMode());
        }
        catch (const Common::FileSystem::IFileSystemException& e)
        {
            std::throw_with_nested(SaveException(TARVEX_LOCATION, "Failed to save cached KOV data: " + e.what_with_location()));
        }
        catch (const json::exception& e)
        {
            // JSON errors raised while building or dumping the document are wrapped the same way
            // as filesystem errors.
            std::throw_with_nested(SaveException(TARVEX_LOCATION, std::string("Failed to save cached KOV data: ") + e.what()));
        }
        // Reached only after the write succeeded, since both failures throw.
        LOGDEBUG(logger(), "Cached KOV Data - Saved to disk");
    }
} // namespace ZylDownloader
