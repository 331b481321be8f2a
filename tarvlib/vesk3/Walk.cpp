/*
 * Walks a repository's configured suites in three phases and reports each step to caller-supplied
 * visitors. Suites are walked in OrderSuites order and their selected package refs included; then
 * queued supplement refs are popped last-in first-out, and each supplement is loaded and its
 * selected refs included, which can queue more supplements; last, the included refs are popped and
 * handed to onPackage. Include gives every ref its joined decode path, origin and suite, counts it
 * and queues its supplement refs with the chain link that produced them, which Enter uses to stop
 * cycles and runaway walks. GetPackages and GetSuites filter onPackage through MatchesMask.
 */
#include "tarvlib/vesk3/Walk.h"

#include "tarvlib/logging/LogStream.h"
#include "tarvlib/vesk3/DocumentLoaders.h"
#include "tarvlib/vesk3/PackageRefSelection.h"
#include "tarvlib/vesk3/PlatformMatching.h"
#include "tarvlib/vesk3/Repo.h"
#include "tarvlib/vesk3/Session.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <limits>
#include <optional>
#include <stdexcept>

namespace tarvlib::vesk3
{
    namespace
    {
        using tarvlib::logging::LogLevel;

        // Parent of a link that starts a chain, and the link given to refs read straight from a
        // suite; links_ is capped at kMaxSupplementVisits entries, so no real index reaches this
        // value.
        constexpr std::size_t kNoLink = std::numeric_limits<std::size_t>::max();

        // One supplement on a chain of supplement refs that starts at a suite. Links form a tree
        // through their parents, so each pending supplement knows its own chain.
        struct ChainLink
        {
            // Enter compares the file name together with the tag, so the same file under another
            // tag is a different link.
            std::string fileName;
            std::string tag;
            // Index in links_ of the supplement whose package ref named this one, or kNoLink when
            // a suite's package ref did.
            std::size_t parent;
        };

        // A supplement ref waiting on the pending_ stack; Include has already given it the joined
        // decode path and the suite name of its chain.
        struct PendingSupplement
        {
            SupplementRef ref;
            std::size_t parent; // link of the supplement whose package ref named it, or kNoLink
        };

        // Holds references to the session, repository, config and visitors plus its own stacks, so
        // it serves one Run and must not outlive what it was given; WalkRepository builds a
        // temporary for each walk.
        class Walker
        {
        public:
            Walker(Session& session, const Repo& repo, const Config& config, const WalkVisitors& visitors)
                : session_(session), repo_(repo), config_(config), visitors_(visitors)
            {
            }

            // Every suite is walked before any supplement, and supplements, which may queue more
            // supplements, are drained completely before any package is visited, so onPackage sees
            // the full set of includes.
            void Run()
            {
                WalkProgress& progress = session_.progress;
                // Reset before anything can throw, so after a failure the counters show only this
                // walk's progress.
                progress = WalkProgress{};
                progress.suitesTotal = config_.suites.size();
                const std::vector<std::string> order = OrderSuites(config_.suites);
                if (order.empty())
                {
                    // No suites means nothing to include: the walk jumps to the final phase
                    // without calling any visitor.
                    progress.phase = 2;
                    return;
                }
                for (const std::string& fileName : order)
                {
                    WalkSuite(fileName);
                }
                progress.phase = 1;
                while (!pending_.empty())
                {
                    // Taken from the back: the supplements named by the most recently included
                    // package ref are walked first, and the ones they queue come before older
                    // entries, so chains are followed depth first.
                    PendingSupplement next = std::move(pending_.back());
                    pending_.pop_back();
                    WalkSupplement(next);
                }
                progress.phase = 2;
                while (!packages_.empty())
                {
                    // Also from the back, so the last included ref is visited first: for a suite
                    // with refs P1 then P2 and no supplements, P2 comes before P1.
                    const PackageRef ref = std::move(packages_.back());
                    packages_.pop_back();
                    VisitPackage(ref);
                }
            }

        private:
            // Called once after each suite, supplement and package, with the progress as it
            // stands.
            void Report()
            {
                if (session_.progressCallback)
                {
                    session_.progressCallback(session_.progress);
                }
            }

            // Resolves a copy of config_.platform, so the config is untouched and each suite or
            // supplement resolves against its own platformDefs; with no platform the result is
            // empty, and without platformDetails the configured value comes back unresolved.
            std::optional<std::string> PlatformFor(const std::vector<PlatformDef>& rules) const
            {
                std::optional<std::string> platform = config_.platform;
                if (platform && config_.platformDetails)
                {
                    ResolvePlatform(*platform, *config_.platformDetails, rules);
                }
                return platform;
            }

            void WalkSuite(const std::string& fileName)
            {
                TARVLIB_LOG(LogLevel::Debug) << "visit suite " << fileName;
                // onSuite runs before loading, so a visitor sees the name even when loading
                // throws.
                if (visitors_.onSuite)
                {
                    visitors_.onSuite(fileName);
                }
                // Loaded once per Session: a suite already in session.suites is reused without
                // being read or verified again.
                const Suite& suite = LoadCachedSuite(session_, repo_, fileName);
                TARVLIB_LOG(LogLevel::Debug) << "visit loaded suite " << fileName;
                if (visitors_.onLoadedSuite)
                {
                    visitors_.onLoadedSuite(suite);
                }
                // MatchesMask tells suite refs from supplement refs by this prefix.
                const std::string origin = "suite/" + suite.filename;
                // Suite-level refs are selected with no tag, get no base decode path and no chain
                // link.
                for (PackageRef& ref :
                     SelectPackageRefs(suite.name, suite.packageRefs, PlatformFor(suite.platformDefs), config_, std::nullopt))
                {
                    Include(std::move(ref), origin, "", suite.filename, kNoLink);
                }
                // Counted only after all of the suite's refs are included, so a throw during
                // inclusion leaves it uncounted.
                ++session_.progress.suitesDone;
                Report();
            }

            // Enter runs first, so a cycle or the visit limit throws before the supplement is
            // reported or loaded.
            void WalkSupplement(const PendingSupplement& next)
            {
                const std::string fileName = SupplementFilename(next.ref.src);
                const std::size_t link = Enter(fileName, next);
                if (visitors_.onSupplement)
                {
                    TARVLIB_LOG(LogLevel::Debug) << "visit supplement-ref " << fileName;
                    visitors_.onSupplement(fileName);
                }
                Supplement& supplement = LoadCachedSupplement(session_, repo_, fileName);
                // The cached supplement is shared by every ref that reaches it, so this overwrites
                // the path left by an earlier visit; onLoadedSupplement and the refs included
                // below see the current ref's path.
                supplement.decodePath = next.ref.decodePath;
                if (visitors_.onLoadedSupplement)
                {
                    TARVLIB_LOG(LogLevel::Debug) << "visit loaded supplement " << fileName;
                    visitors_.onLoadedSupplement(supplement);
                }
                const std::string origin = "supplement/" + fileName;
                // Selection uses the tag of the ref that reached the supplement, so one supplement
                // can yield different package refs under different tags.
                for (PackageRef& ref : SelectPackageRefs(supplement.name, supplement.packageRefs,
                                                         PlatformFor(supplement.platformDefs), config_, next.ref.tag))
                {
                    // Refs keep the chain's suite name and this supplement's link, so supplements
                    // they queue extend this chain.
                    Include(std::move(ref), origin, supplement.decodePath, next.ref.suite, link);
                }
                ++session_.progress.supplementsDone;
                Report();
            }

            // Records the supplement on its chain. Selection depends only on the supplement and
            // the tag, so the same pair again on its own chain would repeat for ever.
            std::size_t Enter(const std::string& fileName, const PendingSupplement& next)
            {
                // links_ only grows, so its size is the number of supplements visited so far: with
                // 10000 recorded, the next one throws before it is loaded.
                if (links_.size() >= kMaxSupplementVisits)
                {
                    throw std::runtime_error("Sync error: walk stopped at supplement " + fileName + " after " +
                                             std::to_string(kMaxSupplementVisits) + " supplement visits");
                }
                // Only ancestors on this chain are checked, so the same file and tag on a sibling
                // chain is walked again. For suite S -> A(tag x) -> B, reaching A with tag x again
                // throws, while A with tag y is allowed.
                for (std::size_t link = next.parent; link != kNoLink; link = links_[link].parent)
                {
                    if (links_[link].fileName == fileName && links_[link].tag == next.ref.tag)
                    {
                        throw std::runtime_error("Sync error: supplement cycle: " + fileName + " tag '" +
                                                 next.ref.tag + "' brings itself back through " +
                                                 ChainText(next, fileName));
                    }
                }
                // The new link's parent is the link of the supplement that queued it; the returned
                // index becomes the link of refs this supplement includes.
                links_.push_back(ChainLink{fileName, next.ref.tag, next.parent});
                return links_.size() - 1;
            }

            // "suite -> supplement -> ... -> last", from the suite that started the chain.
            std::string ChainText(const PendingSupplement& next, const std::string& last) const
            {
                // Names are gathered from the newest link up to the root, then written in reverse
                // after the suite: suite S, chain A -> B and last A give "S -> A -> B -> A".
                std::vector<std::string> names{last};
                for (std::size_t link = next.parent; link != kNoLink; link = links_[link].parent)
                {
                    names.push_back(links_[link].fileName);
                }
                std::string text = next.ref.suite;
                for (auto name = names.rbegin(); name != names.rend(); ++name)
                {
                    text += " -> " + *name;
                }
                return text;
            }

            void Include(PackageRef ref, const std::string& origin, const std::string& base,
                         const std::string& suiteName, std::size_t link)
            {
                // Suite refs join onto an empty base, which only drops "." and empty components;
                // supplement refs go under the supplement's decode path, e.g. base "x" and "./y"
                // give "x/y".
                ref.decodePath = JoinDecodePath(base, ref.decodePath);
                ref.origin = origin;
                ref.suite = suiteName;
                // Symbols are reported with the joined decode path at include time, before the
                // package is visited.
                if (visitors_.onSymbol)
                {
                    for (const std::string& id : ref.symbolicPaths)
                    {
                        visitors_.onSymbol(id, SymbolDef{ref.decodePath, ref.src});
                    }
                }
                WalkProgress& progress = session_.progress;
                // Totals grow here while the done counters grow in VisitPackage, so a failed walk
                // can show totals above its done counts.
                ++progress.packagesTotal;
                progress.bytesTotal += ref.size;
                TARVLIB_LOG(LogLevel::Debug) << "Including package-ref " << ref.src;
                for (const SupplementRef& supplementRef : ref.supplementRefs)
                {
                    SupplementRef pushed = supplementRef;
                    // Joined onto the package ref's already joined path, so decode paths
                    // accumulate down a chain of supplements.
                    pushed.decodePath = JoinDecodePath(ref.decodePath, supplementRef.decodePath);
                    pushed.suite = suiteName;
                    // link belongs to the supplement whose package ref names this one (kNoLink for
                    // a suite); Enter makes it the new link's parent.
                    pending_.push_back(PendingSupplement{std::move(pushed), link});
                    ++progress.supplementsTotal;
                    TARVLIB_LOG(LogLevel::Debug)
                        << "Including supplement-ref " << supplementRef.src << " tag " << supplementRef.tag;
                }
                packages_.push_back(std::move(ref));
            }

            void VisitPackage(const PackageRef& ref)
            {
                WalkProgress& progress = session_.progress;
                // bytesDone is derived from the value read before the visitor runs, so whatever
                // the visitor does to it, the result is that value plus this ref's size.
                const std::uint64_t bytesBefore = progress.bytesDone;
                if (visitors_.onPackage)
                {
                    TARVLIB_LOG(LogLevel::Debug) << "visit package " << ref.src;
                    visitors_.onPackage(ref);
                }
                ++progress.packagesDone;
                progress.bytesDone = bytesBefore + ref.size;
                Report();
            }

            Session& session_;
            const Repo& repo_;
            const Config& config_;
            const WalkVisitors& visitors_;
            // packages_ and pending_ are drained from the back; links_ is never popped, so its
            // indexes stay valid for the whole walk.
            std::vector<PackageRef> packages_;
            std::vector<PendingSupplement> pending_;
            std::deque<ChainLink> links_;
        };
    } // namespace

    // The set is already ascending; only the first "vesk3.Brisemont_" name moves, trading places
    // with the old front: {"a", "b", "vesk3.Brisemont_x"} gives "vesk3.Brisemont_x", "b", "a". An
    // empty set gives an empty order.
    std::vector<std::string> OrderSuites(const std::set<std::string>& suites)
    {
        std::vector<std::string> order(suites.begin(), suites.end());
        const auto first = std::find_if(order.begin(), order.end(),
                                        [](const std::string& name) { return name.starts_with("vesk3.Brisemont_"); });
        if (first != order.end() && first != order.begin())
        {
            std::iter_swap(order.begin(), first);
        }
        return order;
    }

    Suite& LoadCachedSuite(Session& session, const Repo& repo, const std::string& fileName)
    {
        if (const auto found = session.suites.find(fileName); found != session.suites.end())
        {
            return found->second;
        }
        Suite suite = LoadSuiteFile(repo.SuitePath(fileName), session.storedTrustStore);
        // The cached suite takes the file name it was requested by; package refs carry it as their
        // suite, and GetSuites matches on it.
        suite.filename = fileName;
        return session.suites.emplace(fileName, std::move(suite)).first->second;
    }

    Supplement& LoadCachedSupplement(Session& session, const Repo& repo, const std::string& fileName)
    {
        if (const auto found = session.supplements.find(fileName); found != session.supplements.end())
        {
            return found->second;
        }
        // The supplement is cached as loaded; its decodePath is set later by each walk step that
        // reaches it.
        Supplement supplement = LoadSupplementFile(repo.SupplementPath(fileName), session.storedTrustStore);
        return session.supplements.emplace(fileName, std::move(supplement)).first->second;
    }

    std::string SupplementFilename(const std::string& src) { return "vesk3." + src + ".dat"; }

    std::string JoinDecodePath(const std::string& base, const std::string& path)
    {
        std::filesystem::path result;
        // Iterating the joined path yields its components; a trailing separator produces an empty
        // one and "." a dot, both dropped, while ".." and a root are kept.
        for (const auto& component : std::filesystem::path(base) / path)
        {
            if (!component.empty() && component != ".")
            {
                result /= component;
            }
        }
        return result.string();
    }

    bool PackageRef::MatchesMask(int mask) const
    {
        // Both bits must be set: the one for this ref's decode flag and the one for its origin.
        // With mask 5, a suite ref with decode set matches, while every supplement ref fails for
        // lack of bit 8.
        const bool decodePart = (mask & (decode ? kMaskDecode : kMaskNoDecode)) != 0;
        if (origin.starts_with("suite/") && (mask & kMaskFromSuite) != 0)
        {
            return decodePart;
        }
        if (origin.starts_with("supplement/"))
        {
            return (mask & kMaskFromSupplement) != 0 && decodePart;
        }
        // An origin with neither prefix, such as that of a ref no walk has included, matches no
        // mask.
        return false;
    }

    void WalkRepository(Session& session, const Repo& repo, const Config& config, const WalkVisitors& visitors)
    {
        Walker(session, repo, config, visitors).Run();
    }

    std::vector<PackageRef> GetPackages(Session& session, const Repo& repo, const Config& config, int mask)
    {
        TARVLIB_LOG(LogLevel::Debug) << "GetPackages()";
        std::vector<PackageRef> result;
        WalkVisitors visitors;
        // Copies each match in onPackage order, so the result runs from the last included ref to
        // the first.
        visitors.onPackage = [&](const PackageRef& ref) {
            if (ref.MatchesMask(mask))
            {
                result.push_back(ref);
            }
        };
        WalkRepository(session, repo, config, visitors);
        return result;
    }

    std::vector<Suite> GetSuites(Session& session, const Repo& repo, const Config& config, int mask)
    {
        TARVLIB_LOG(LogLevel::Debug) << "GetSuites()";
        std::vector<Suite> result;
        WalkVisitors visitors;
        // Suites arrive in the first phase, before any package; the copies start without refs and
        // are refilled only with matching ones.
        visitors.onLoadedSuite = [&](const Suite& suite) {
            Suite copy = suite;
            copy.packageRefs.clear();
            result.push_back(std::move(copy));
        };
        visitors.onPackage = [&](const PackageRef& ref) {
            if (!ref.MatchesMask(mask))
            {
                return;
            }
            // Linear search by file name; ref.suite is the file name of the suite that started the
            // ref's chain.
            const auto owner = std::find_if(result.begin(), result.end(),
                                            [&](const Suite& suite) { return suite.filename == ref.suite; });
            if (owner == result.end())
            {
                throw std::runtime_error("Failed to find matching suite for package ref");
            }
            owner->packageRefs.push_back(ref);
        };
        WalkRepository(session, repo, config, visitors);
        return result;
    }
} // namespace tarvlib::vesk3
