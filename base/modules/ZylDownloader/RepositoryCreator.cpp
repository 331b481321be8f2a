/*
 * Keeps one process-wide function for making repositories, which createRepository calls.
 * replaceRepositoryCreator swaps in another function, and restoreRepositoryCreator puts back the
 * default, which asks the repository factory singleton.
 */
#include "ZylDownloader/RepositoryCreator.h"

#include "ZylDownloader/vesk3/Vesk3RepositoryFactory.h"

#include <stdexcept>

namespace ZylDownloader
{
    namespace
    {
        RepositoryCreator defaultCreator()
        {
            return [] { return Vesk3RepositoryFactory::instance().createRepository(); };
        }

        RepositoryCreator& currentCreator()
        {
            // A function-local static, built once on first use, so a creator exists before any
            // call.
            static RepositoryCreator creator = defaultCreator();
            return creator;
        }
    } // namespace

    zyldownloaderdata::IRepositoryPtr createRepository()
    {
        return currentCreator()();
    }

    void replaceRepositoryCreator(RepositoryCreator creator)
    {
        currentCreator() = std::move(creator);
    }

    void restoreRepositoryCreator()
    {
        currentCreator() = defaultCreator();
    }
} // namespace ZylDownloader
