#include "ZylDownloader/RepositoryCreator.h"

#include <stdexcept>

namespace ZylDownloader
{
    namespace
    {
        RepositoryCreator defaultCreator()
        {
            return []() -> zyldownloaderdata::IRepositoryPtr {
                throw std::runtime_error("No package repository implementation is built into this program");
            };
        }

        RepositoryCreator& currentCreator()
        {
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
