/*
 * Keeps one process-wide verifier factory whose creator callers may swap with replaceCreator and
 * put back with restoreCreator. The free createVigrel goes through that singleton.
 */
#include "ZylDownloader/zyldownloaderdata/VigrelFactory.h"

#include "ZylDownloader/zyldownloaderdata/ManifestWrapper.h"
#include "ZylDownloader/zyldownloaderdata/VigrelImpl.h"

namespace ZylDownloader::zyldownloaderdata
{
    VigrelFactory::VigrelFactory()
    {
        // Installs the default creator at construction, so instance() never starts out with an
        // empty one.
        restoreCreator();
    }

    VigrelFactory& VigrelFactory::instance()
    {
        static VigrelFactory factory;
        return factory;
    }

    IVigrelPtr VigrelFactory::createVigrel() const
    {
        return creator_();
    }

    void VigrelFactory::replaceCreator(Creator creator)
    {
        creator_ = std::move(creator);
    }

    void VigrelFactory::restoreCreator()
    {
        // Each call builds a fresh VigrelImpl over its own ManifestWrapper.
        creator_ = [] { return std::make_unique<VigrelImpl>(std::make_shared<ManifestWrapper>()); };
    }

    IVigrelPtr createVigrel()
    {
        return VigrelFactory::instance().createVigrel();
    }
} // namespace ZylDownloader::zyldownloaderdata
