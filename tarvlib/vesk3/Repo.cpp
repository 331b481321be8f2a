/*
 * Builds the paths of repository files as root / subdirectory / name, and checks each name before
 * joining it so that no result leaves the repository.
 */
#include "tarvlib/vesk3/Repo.h"

#include "tarvlib/vesk3/RepositoryName.h"

namespace tarvlib::vesk3
{
    namespace
    {
        std::filesystem::path Below(const std::filesystem::path& root, const char* directory,
                                    const std::string& name, const std::string& kind)
        {
            // For example, "a/b.pkg" gives root/package/a/b.pkg, while "../x" or "/x" throws
            // before any path is built.
            CheckRepositoryName(name, kind);
            return root / directory / name;
        }
    } // namespace

    Repo::Repo(std::filesystem::path rootPath) : root(std::move(rootPath)) {}

    std::filesystem::path Repo::SuitePath(const std::string& fileName) const
    {
        return Below(root, kSuiteDirectory, fileName, "suite");
    }

    std::filesystem::path Repo::SupplementPath(const std::string& fileName) const
    {
        return Below(root, kSupplementDirectory, fileName, "supplement");
    }

    std::filesystem::path Repo::PackagePath(const PackageRef& ref) const
    {
        return Below(root, kPackageDirectory, ref.src, "package");
    }

    std::filesystem::path Repo::DeltaPath(const std::string& fileName) const
    {
        return Below(root, kDeltaDirectory, fileName, "delta");
    }
} // namespace tarvlib::vesk3
