/*
 * Decides whether the local repository cache still backs a saved repository config. It reads the
 * cached file of the base suite, collects the supplement refs of the package refs for this
 * platform, and checks each referenced supplement file for a matching tag. Every file goes through
 * the file system, has its payload taken by vesk3Wrapper and is parsed as XML with a bounded
 * depth. checkCache drives the check and clears the config and cache directories whenever the
 * check fails; isCacheUpToDate, getSuiteSupplementRefs and getXMLFromDatFile are the read-only
 * steps beneath it.
 */
#include "ZylDownloader/vesk3/VESK3CacheUtils.h"

#include "ZylDownloader/vesk3/IVesk3Wrapper.h"
#include "ZylDownloader/vesk3/Vesk3Logger.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/IFileSystemException.h"
#include "Common/FileSystem/PathUtils.h"
#include "Common/Logging/LoggingMacros.h"
#include "Common/XmlUtilities/XmlUtilities.h"
#include "tarvlib/vesk3/RepositoryName.h"

#include <algorithm>

namespace ZylDownloader
{
    namespace
    {
        using Common::XmlUtilities::AttributesMap;

        // Only package refs whose platforms list a platform with exactly this name count.
        // VESK3Repository sets the same string as its platform filter.
        constexpr const char* PlatformName = "LINUX_INTEL_LIBC6";
        // Matched as a substring, so any suite name that contains it anywhere is a candidate for
        // the base suite.
        constexpr const char* BaseSuiteMarker = "Wendra-Base";
        // The nesting limit handed to parseXml for every cached file that is read here.
        constexpr int MaxXmlDepth = 10;

        std::string getPayloadFromDatFileWithFS(const std::string& path, Common::FileSystem::IFileSystem* fileSystem)
        {
            // Nothing here catches what readFile or extractUnverifiedPayload throw, so those
            // errors reach the caller of checkCache.
            return vesk3Wrapper()->extractUnverifiedPayload(fileSystem->readFile(path));
        }

        AttributesMap getXMLFromDatFileWithFS(const std::string& path, Common::FileSystem::IFileSystem* fileSystem)
        {
            const std::string payload = getPayloadFromDatFileWithFS(path, fileSystem);
            AttributesMap attributes;
            // Only XML errors are turned into a logged empty map. Every other exception passes
            // through to the caller.
            try
            {
                attributes = Common::XmlUtilities::parseXml(payload, MaxXmlDepth);
            }
            catch (const Common::XmlUtilities::XmlUtilitiesException& e)
            {
                LOGERROR(getZylDownloaderVesk3Logger(), "Failed to parse xml: " << e.what_with_location());
            }
            return attributes;
        }

        std::string cachePath(const std::string& directory, const std::string& fileName)
        {
            // Every cached file is found at <cache directory>/<directory>/<fileName>, for example
            // suite/<base suite name> or supplement/vesk3.<src>.dat.
            return Common::FileSystem::join(
                Common::ApplicationConfiguration::applicationPathManager().getLocalRepositoryCacheDirectory(), directory, fileName);
        }

        bool hasPlatform(const AttributesMap& suite, const std::string& packageRef)
        {
            // A package ref counts when any of its platform elements has this name. A ref that
            // lists no platforms never matches.
            const auto platforms = suite.entitiesThatContainPath(packageRef + "/platforms/platform");
            return std::any_of(platforms.begin(), platforms.end(), [&suite](const std::string& platform) {
                return suite.lookup(platform).value("name") == PlatformName;
            });
        }

        // A tag of that name without release groups, or with one of the given groups, on any
        // package ref of the supplement.
        bool supplementHasTag(const AttributesMap& supplement, const std::string& tag, const std::set<std::string>& releaseGroups)
        {
            // Tags are searched across every package ref. The first tag with the right name that
            // either has no groups or shares a group with releaseGroups ends the search with true.
            for (const auto& packageRef : supplement.entitiesThatContainPath("supplement/package-ref", false))
            {
                for (const auto& tagEntity : supplement.entitiesThatContainPath(packageRef + "/tags/tag", false))
                {
                    if (supplement.lookup(tagEntity).value("name") != tag)
                    {
                        continue;
                    }
                    const auto groups = supplement.entitiesThatContainPath(tagEntity + "/release-group");
                    // For example, tag "T" with groups {A, B} matches when releaseGroups holds B.
                    // A tag with no groups matches even when releaseGroups is empty.
                    if (groups.empty())
                    {
                        return true;
                    }
                    for (const auto& group : groups)
                    {
                        if (releaseGroups.count(supplement.lookup(group).value("name")) != 0)
                        {
                            return true;
                        }
                    }
                }
            }
            return false;
        }
    } // namespace

    bool VESK3CacheUtils::checkCache(const std::set<std::string>& suites, const std::set<std::string>& releaseGroups)
    {
        std::string baseSuite;
        // The loop has no break, so the last match in set order wins. For example,
        // {"a-Wendra-Base", "b-Wendra-Base"} picks the b name.
        for (const auto& suite : suites)
        {
            if (suite.find(BaseSuiteMarker) != std::string::npos)
            {
                baseSuite = suite;
            }
        }
        // Without a base suite nothing in the cache can be checked, so this is handled as a
        // mismatch.
        if (baseSuite.empty())
        {
            clearEntireCache();
            return false;
        }
        // The name is checked before it becomes part of a cache path. A rejected name throws
        // before anything is cleared.
        tarvlib::vesk3::CheckRepositoryName(baseSuite, "suite");
        if (isCacheUpToDate(cachePath("suite", baseSuite), releaseGroups))
        {
            return true;
        }
        // Any mismatch found by isCacheUpToDate clears everything, not only a missing file.
        clearEntireCache();
        return false;
    }

    bool VESK3CacheUtils::isCacheUpToDate(const std::string& suitePath, const std::set<std::string>& releaseGroups)
    {
        auto* fileSystem = Common::FileSystem::fileSystem();
        // A missing suite file counts as a mismatch, not as an error.
        if (!fileSystem->isFile(suitePath))
        {
            LOGWARN(getZylDownloaderVesk3Logger(), "Missing suite data file that should be cached: " << suitePath);
            return false;
        }
        // Stops at the first supplement that is missing or lacks its tag. A suite with no refs for
        // this platform passes.
        for (const auto& [src, tag] : getSuiteSupplementRefs(suitePath))
        {
            tarvlib::vesk3::CheckRepositoryName(src, "supplement");
            // For example, src "abc" gives supplement/vesk3.abc.dat under the cache directory.
            const std::string supplementPath = cachePath("supplement", "vesk3." + src + ".dat");
            if (!fileSystem->isFile(supplementPath))
            {
                LOGWARN(getZylDownloaderVesk3Logger(), "Missing supplement data file that should be cached: " << supplementPath);
                return false;
            }
            // The file is read and parsed once per ref, so a src that is referenced twice is
            // checked twice, possibly against different tags.
            if (!supplementHasTag(getXMLFromDatFile(supplementPath), tag, releaseGroups))
            {
                LOGWARN(getZylDownloaderVesk3Logger(), "Cannot find entry matching tag: " << tag << " for supplement: " << src);
                LOGINFO(
                    getZylDownloaderVesk3Logger(),
                    "Failed to find matching tag in XML from " << supplementPath << ": "
                                                                << getPayloadFromDatFileWithFS(supplementPath, fileSystem));
                return false;
            }
        }
        return true;
    }

    void VESK3CacheUtils::clearEntireCache()
    {
        LOGWARN(getZylDownloaderVesk3Logger(), "The tarvex update cache was out of sync with config so it is being cleared");
        const auto& paths = Common::ApplicationConfiguration::applicationPathManager();
        auto* fileSystem = Common::FileSystem::fileSystem();
        // The steps run in order, and the first one that fails stops the rest. The failure is only
        // logged, so checkCache still returns false.
        try
        {
            // A config file that is already gone must not keep the stale cache in place.
            fileSystem->removeFile(paths.getVesk3ConfigFilePath(), true);
            fileSystem->removeFileOrDirectory(paths.getLocalRepositoryCacheDirectory());
            fileSystem->removeFileOrDirectory(paths.getLocalDistributionDirectory());
            LOGWARN(getZylDownloaderVesk3Logger(), "Cache cleared");
        }
        catch (const Common::FileSystem::IFileSystemException& e)
        {
            LOGWARN(getZylDownloaderVesk3Logger(), "Failed to clear cache with error: " << e.what_with_location());
        }
    }

    std::vector<VESK3CacheUtils::SupplementRef> VESK3CacheUtils::getSuiteSupplementRefs(const std::string& suitePath)
    {
        const AttributesMap suite = getXMLFromDatFile(suitePath);
        std::vector<SupplementRef> refs;
        // A package ref without this platform is skipped whole, together with all its supplement
        // refs.
        for (const auto& packageRef : suite.entitiesThatContainPath("suite/package-ref", false))
        {
            if (!hasPlatform(suite, packageRef))
            {
                continue;
            }
            for (const auto& supplementRef : suite.entitiesThatContainPath(packageRef + "/supplement-ref"))
            {
                const auto attributes = suite.lookup(supplementRef);
                // Pairs are appended in document order. Duplicates are kept, and each one is
                // checked on its own later.
                refs.emplace_back(attributes.value("src"), attributes.value("tag"));
            }
        }
        return refs;
    }

    Common::XmlUtilities::AttributesMap VESK3CacheUtils::getXMLFromDatFile(const std::string& path)
    {
        // Binds the helper to the process-wide file system, the same one isCacheUpToDate uses.
        return getXMLFromDatFileWithFS(path, Common::FileSystem::fileSystem());
    }
} // namespace ZylDownloader
