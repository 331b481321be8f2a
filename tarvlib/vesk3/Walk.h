#pragma once

#include "tarvlib/vesk3/Config.h"
#include "tarvlib/vesk3/PackageRef.h"
#include "tarvlib/vesk3/Suite.h"
#include "tarvlib/vesk3/Supplement.h"
#include "tarvlib/vesk3/SymbolDef.h"

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace tarvlib::vesk3
{
    class Repo;
    class Session;

    // What a caller does at each step of a repository walk. Empty members are not called.
    // The walk never stores the bundle.
    struct WalkVisitors
    {
        // Before a configured suite is loaded from the repository: the suite file name.
        std::function<void(const std::string&)> onSuite;
        std::function<void(const Suite&)> onLoadedSuite;
        // Before a reached supplement is loaded: the supplement file name ("vesk3.<src>.dat").
        std::function<void(const std::string&)> onSupplement;
        // After loading; its decodePath is that of the supplement ref that reached it.
        std::function<void(const Supplement&)> onLoadedSupplement;
        // Each included package ref, in the last phase, last included first.
        std::function<void(const PackageRef&)> onPackage;
        // Each symbolic path of a package ref at the moment the ref is included.
        std::function<void(const std::string& id, const SymbolDef&)> onSymbol;
    };

    // A walk ends with std::runtime_error "Sync error: ..." once it has visited this many
    // supplements: far more than any real repository holds, so only a broken one gets there.
    inline constexpr std::uint64_t kMaxSupplementVisits = 10000;

    // Walks the suites of the config stored in the repository, their selected package refs and
    // the supplements those bring in, calling the visitors; resets and fills session.progress.
    // Suites and supplements are loaded through the Session's caches and verified with its
    // storedTrustStore. Catches nothing: the loaders', the selection's and the visitors'
    // exceptions end the walk. A supplement that brings itself back (the same file with the same
    // tag again on its own chain of supplement refs) would be walked without end and throws
    // std::runtime_error "Sync error: supplement cycle: ...".
    void WalkRepository(Session& session, const Repo& repo, const Config& config, const WalkVisitors& visitors);

    // The configured suites in walk order: ascending, with the first "vesk3.Brisemont_" suite
    // swapped to the front.
    std::vector<std::string> OrderSuites(const std::set<std::string>& suites);

    // The suite or supplement of that file name from the Session's cache, loaded from the
    // repository and verified with storedTrustStore on first use. The references stay valid
    // while the Session's maps are not cleared.
    Suite& LoadCachedSuite(Session& session, const Repo& repo, const std::string& fileName);
    Supplement& LoadCachedSupplement(Session& session, const Repo& repo, const std::string& fileName);

    // The file name of a supplement in the repository: "vesk3." + src + ".dat".
    std::string SupplementFilename(const std::string& src);

    // base joined with path as filesystem paths (an absolute path replaces the base), without
    // "." and empty components: "" + "." = "", "a" + "./b/" = "a/b", "a" + "/c" = "/c".
    std::string JoinDecodePath(const std::string& base, const std::string& path);

    // Package-ref masks: bit 1 selected (decode set), 2 not selected, 4 read from a suite,
    // 8 read from a supplement. The repository passes 5.
    inline constexpr int kMaskDecode = 1;
    inline constexpr int kMaskNoDecode = 2;
    inline constexpr int kMaskFromSuite = 4;
    inline constexpr int kMaskFromSupplement = 8;

    // One Suite per configured suite in walk order, each holding the package refs that match
    // the mask and were reached through it, in visiting order.
    std::vector<Suite> GetSuites(Session& session, const Repo& repo, const Config& config, int mask);
    // The package refs that match the mask, in visiting order.
    std::vector<PackageRef> GetPackages(Session& session, const Repo& repo, const Config& config, int mask);
} // namespace tarvlib::vesk3
