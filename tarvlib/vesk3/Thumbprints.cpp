/*
 * Computes a SHA-256 thumbprint for each decoded package from the resolved paths and stored hashes
 * of the zip members filed under it. These thumbprints decide which packages are installed again.
 * The repository is walked twice: first to register a root per decodable package, then to file
 * each package's members under their roots. GetPackagesToInstall skips a package only when both
 * its version and its thumbprint match the previous configuration.
 */
#include "tarvlib/vesk3/Thumbprints.h"

#include "tarvlib/crypto/MultiDigest.h"
#include "tarvlib/logging/LogStream.h"
#include "tarvlib/vesk3/PackageStore.h"
#include "tarvlib/vesk3/Repo.h"
#include "tarvlib/vesk3/Session.h"
#include "tarvlib/vesk3/Symbols.h"
#include "tarvlib/vesk3/Walk.h"
#include "tarvlib/zip/ZipReader.h"

#include <map>

namespace tarvlib::vesk3
{
    namespace
    {
        using tarvlib::logging::LogLevel;
        namespace fs = std::filesystem;

        struct ThumbprintRoot
        {
            std::string name;
            bool includeRoot = false;
            std::map<std::string, std::string> listing; // resolved path -> stored SHA-256 (raw)
        };
        using Roots = std::map<std::string, ThumbprintRoot>;

        // The listing is a std::map, so entries are hashed in path order whatever order the
        // packages were walked in. The "|" separators keep "a","bc" apart from "ab","c".
        std::string Thumbprint(const ThumbprintRoot& root)
        {
            tarvlib::crypto::MultiDigest digest(tarvlib::crypto::Sha256);
            for (const auto& [path, sha256] : root.listing)
            {
                digest.update(path);
                digest.update("|");
                digest.update(sha256);
                digest.update("|");
            }
            return digest.hexDigest(tarvlib::crypto::Sha256);
        }

        void ListMember(Roots& roots, const std::string& path, const std::string& digest)
        {
            // Only the first component of the resolved path is looked up, so "bin/tool" belongs to
            // a root keyed "bin". Emplace keeps the first digest seen for a path.
            const auto owner = roots.find(fs::path(path).begin()->string());
            if (owner != roots.end())
            {
                owner->second.listing.emplace(path, digest);
                return;
            }
            // A member outside every root goes into each root that has includeRoot set, and is
            // dropped if there is none.
            for (auto& [key, root] : roots)
            {
                if (root.includeRoot)
                {
                    root.listing.emplace(path, digest);
                }
            }
        }

        void ListPackage(Session& session, const SymbolMap& symbols, const Repo& repo, const PackageRef& ref, Roots& roots)
        {
            tarvlib::zip::ZipReader reader = LoadPackage(ref, repo.PackagePath(ref), session.packageDigests);
            reader.Members([&](const fs::path& name, const tarvlib::zip::mz_zip_file& info) {
                fs::path path = JoinDecodePath(ref.decodePath, name.string());
                // Members whose symbol does not resolve, or that resolve to an empty path, take no
                // part in any thumbprint.
                if (!ResolveSymbol(symbols, path) || path.empty())
                {
                    return;
                }
                // The digest is read from the zip entry's extra field, so no member data is
                // decompressed.
                ListMember(roots, path.string(), tarvlib::zip::GetHashExtraField(info, 23, 32));
            });
        }

        template <typename Visit>
        void VisitPackages(Session& session, const Repo& repo, const Config& config, Visit visit)
        {
            WalkVisitors visitors;
            visitors.onPackage = visit;
            WalkRepository(session, repo, config, visitors);
        }
    } // namespace

    void CalculatePackageThumbprints(Session& session, const Repo& repo, Config& config)
    {
        TARVLIB_LOG(LogLevel::Debug) << "CalculatePackageThumbprints()";
        const SymbolMap symbols = load_symbols(session, repo, config);
        Roots roots;
        VisitPackages(session, repo, config, [&](const PackageRef& ref) {
            fs::path key(ref.decodePath);
            if (ref.decode && ResolveSymbol(symbols, key))
            {
                // Roots are keyed by the resolved decode path. When two packages resolve to the
                // same path, the later one's name and includeRoot replace the earlier.
                roots[key.string()] = ThumbprintRoot{ref.name, ref.includeRoot, {}};
            }
        });
        // This walk must follow the first one, since ListMember can only file members under roots
        // that are already registered.
        VisitPackages(session, repo, config, [&](const PackageRef& ref) { ListPackage(session, symbols, repo, ref, roots); });
        for (const auto& [key, root] : roots)
        {
            config.packageThumbprints[root.name] = Thumbprint(root);
        }
    }

    std::vector<PackageRef> GetPackagesToInstall(
        Session& session, const Repo& repo, Config& config, const std::optional<Config>& previous)
    {
        std::map<std::string, std::string> previousVersions;
        if (previous)
        {
            VisitPackages(session, repo, *previous, [&](const PackageRef& ref) {
                if (ref.decode)
                {
                    previousVersions.emplace(ref.name, ref.version);
                }
            });
        }
        CalculatePackageThumbprints(session, repo, config);
        std::vector<PackageRef> toInstall;
        VisitPackages(session, repo, config, [&](const PackageRef& ref) {
            if (!ref.decode)
            {
                return;
            }
            const auto version = previousVersions.find(ref.name);
            if (version != previousVersions.end() && version->second == ref.version)
            {
                const auto old = previous->packageThumbprints.find(ref.name);
                // The package is held back only if the previous configuration stored a thumbprint
                // for it and the new one is equal; otherwise it is installed.
                if (old != previous->packageThumbprints.end() && config.packageThumbprints[ref.name] == old->second)
                {
                    return;
                }
            }
            toInstall.push_back(ref);
        });
        return toInstall;
    }
} // namespace tarvlib::vesk3
