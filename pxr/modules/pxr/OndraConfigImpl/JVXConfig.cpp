/*
 * Fills the data-forwarding settings from the key=value file below the installation root, then
 * brings them into a consistent state. load reads each key with its default as the fallback,
 * converting the 32-bit second counts through secondsFrom and defaultCount. It then calls
 * correctInconsistentValues until a pass changes nothing. Both work on the struct's own fields.
 * When the file is not there, the fields keep whatever they held, which for a new object are the
 * defaults.
 */
#include "pxr/OndraConfigImpl/JVXConfig.h"

#include "pxr/OndraConfigImpl/Logger.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/ConfigFile/ConfigFile.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/IFileSystemException.h"
#include "Common/FileSystem/PathUtils.h"
#include "Common/Logging/LoggingMacros.h"

namespace pxr::OndraConfigImpl
{
    namespace
    {
        // Widening to 64 bits keeps every unsigned 32-bit count non-negative, so the time-to-live
        // rule can only be broken by a 0 in the file.
        std::chrono::seconds secondsFrom(std::uint32_t count)
        {
            return std::chrono::seconds(static_cast<std::int64_t>(count));
        }

        // Narrows a default to the 32-bit form the file reader takes. All three second defaults
        // fit, the largest being 1209600.
        std::uint32_t defaultCount(std::chrono::seconds seconds)
        {
            return static_cast<std::uint32_t>(seconds.count());
        }
    } // namespace

    void JVXConfig::load()
    {
        const std::string path = Common::FileSystem::join(
            Common::ApplicationConfiguration::applicationPathManager().getInstallPath(), "base/etc/jvx.conf");
        try
        {
            auto* fileSystem = Common::FileSystem::fileSystem();
            // A missing file is not an error: nothing is logged and the fields are left as they
            // are.
            if (!fileSystem->isFile(path))
            {
                return;
            }
            const Common::ConfigFile::ConfigFile file(fileSystem, path, true);
            // Fields are assigned one at a time, so an exception from a later key leaves the
            // earlier keys' new values in place. Only file-system exceptions are caught below; any
            // other exception from the reader leaves load at once.
            batchSeconds = secondsFrom(file.getUnsignedInt("BATCH_SECONDS", defaultCount(defaultBatchSeconds)));
            batchMaxSize = file.getUnsignedLong("BATCH_MAX_SIZE", defaultBatchMaxSize);
            batchMaxItemSize = file.getUnsignedLong("BATCH_MAX_ITEM_SIZE", defaultBatchMaxItemSize);
            queueMaxSize = file.getUnsignedLong("QUEUE_MAX_SIZE", defaultQueueMaxSize);
            queueMemLimit = file.getUnsignedLong("QUEUE_MEM_LIMIT", defaultQueueMemLimit);
            batchSendPeriodSeconds = secondsFrom(
                file.getUnsignedInt("BATCH_SEND_PERIOD_SECONDS", defaultCount(defaultBatchSendPeriodSeconds)));
            batchTimeToLiveSeconds = secondsFrom(
                file.getUnsignedInt("BATCH_TIME_TO_LIVE_SECONDS", defaultCount(defaultBatchTimeToLiveSeconds)));
            compressBatch = file.getBoolean("COMPRESS_BATCH", defaultCompressBatch);
        }
        catch (const Common::FileSystem::IFileSystemException& e)
        {
            LOGERROR(getOndraConfigImplLogger(), "Unable to read config file: " << e.what_with_location());
            // Returning here skips the correction loop, so the values read before the failure are
            // kept as read.
            return;
        }
        // A correction can break a rule checked before it (a reset batch size may now be
        // smaller than the item size), so the rules are checked again until all hold. Every
        // correction moves values to the defaults, which satisfy all four rules.
        while (correctInconsistentValues())
        {
        }
    }

    bool JVXConfig::correctInconsistentValues()
    {
        bool corrected = false;
        // For example, BATCH_MAX_ITEM_SIZE=5000000 with BATCH_MAX_SIZE=4000000 sets both to
        // 2900000. Those are equal, so the rule then holds.
        if (batchMaxSize < batchMaxItemSize)
        {
            LOGWARN(
                getOndraConfigImplLogger(),
                "Batch maximum size must be greater than or equal to maximum individual item size. Defaulting to batch size: "
                    << defaultBatchMaxSize << " and individual item size: " << defaultBatchMaxItemSize);
            batchMaxSize = defaultBatchMaxSize;
            batchMaxItemSize = defaultBatchMaxItemSize;
            corrected = true;
        }
        // This reset sets batchMaxSize to 2900000, which can fall below a non-default item size.
        // Item 3000000, batch 5000000 and queue 4000000 pass rule 1 but fail here (batch becomes
        // 2900000, queue 1000000000). Only the next pass of rule 1 then resets the item size.
        if (queueMaxSize < batchMaxSize)
        {
            LOGWARN(
                getOndraConfigImplLogger(),
                "Batch maximum size must be less than or equal to maximum queue size. Defaulting to batch size: "
                    << defaultBatchMaxSize << " and maximum queue size: " << defaultQueueMaxSize);
            batchMaxSize = defaultBatchMaxSize;
            queueMaxSize = defaultQueueMaxSize;
            corrected = true;
        }
        // A reset queue of 1000000000 can drop below a custom batch size that passed rule 2
        // earlier in this pass. For example, batch 2000000000, queue 3000000000 and memory limit
        // 4000000000 are left for rule 2 on the next pass.
        if (queueMaxSize < queueMemLimit)
        {
            LOGWARN(
                getOndraConfigImplLogger(),
                "Queue memory limit must be less than or equal to maximum queue size. Defaulting to queue memory limit: "
                    << defaultQueueMemLimit << " and maximum queue size: " << defaultQueueMaxSize);
            queueMaxSize = defaultQueueMaxSize;
            queueMemLimit = defaultQueueMemLimit;
            corrected = true;
        }
        // Only 0 reaches this branch, since secondsFrom never yields a negative count.
        if (batchTimeToLiveSeconds <= std::chrono::seconds::zero())
        {
            LOGWARN(
                getOndraConfigImplLogger(),
                "Batch time to live (seconds) must be greater than 0. Defaulting to batch time to live (seconds): "
                    << defaultBatchTimeToLiveSeconds.count());
            batchTimeToLiveSeconds = defaultBatchTimeToLiveSeconds;
            corrected = true;
        }
        // The caller loops while this is true, so the first pass that corrects nothing ends the
        // loop.
        return corrected;
    }
} // namespace pxr::OndraConfigImpl
