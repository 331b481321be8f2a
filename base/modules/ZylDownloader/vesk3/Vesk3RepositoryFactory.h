#pragma once

#include "ZylDownloader/zyldownloaderdata/IRepository.h"

#include <functional>

namespace ZylDownloader
{
    // Builds the repository of an update run. The default creator makes a new, independent
    // object graph each time: the HTTP requester, a signature verifier over the path manager's
    // certificate directory, the Kov requester and the VESK3Repository. Tests install their own
    // creator and put the default back with restoreCreator.
    class Vesk3RepositoryFactory
    {
    public:
        using Creator = std::function<zyldownloaderdata::IRepositoryPtr()>;

        // The process-wide factory, made with the default creator on first use.
        static Vesk3RepositoryFactory& instance();

        // Calls the creator; an empty one throws std::bad_function_call. Exceptions of the
        // creator propagate.
        zyldownloaderdata::IRepositoryPtr createRepository();

        void replaceCreator(Creator creator);
        void restoreCreator();

    private:
        Vesk3RepositoryFactory();
        Creator creator_;
    };
} // namespace ZylDownloader
