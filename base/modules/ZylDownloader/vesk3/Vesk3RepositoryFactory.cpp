/*
 * Supplies repositories through a replaceable creator held in a process-wide singleton. The
 * default creator builds a CurlWrapper, then an HTTP requester over it, then a signature verifier
 * over the update certificates path. It then builds a KovRequester that shares both, and a
 * VESK3Repository that owns that requester. The constructor installs this default, so
 * createRepository works before any replaceCreator call.
 */
#include "ZylDownloader/vesk3/Vesk3RepositoryFactory.h"

#include "ZylDownloader/vesk3/KovRequester.h"
#include "ZylDownloader/vesk3/SignatureVerifierWrapper.h"
#include "ZylDownloader/vesk3/VESK3Repository.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/CurlWrapper/CurlWrapper.h"
#include "Common/HttpRequestsImpl/HttpRequesterImpl.h"

namespace ZylDownloader
{
    namespace
    {
        zyldownloaderdata::IRepositoryPtr createDefaultRepository()
        {
            auto curl = std::make_shared<Common::CurlWrapper::CurlWrapper>();
            auto httpRequester = std::make_shared<Common::HttpRequestsImpl::HttpRequesterImpl>(curl);
            auto verifier = std::make_unique<SignatureVerifierWrapper>(
                Common::ApplicationConfiguration::applicationPathManager().getUpdateCertificatesPath());
            std::unique_ptr<VESK3::IKovRequester> kovRequester = std::make_unique<VESK3::KovRequester>(
                httpRequester, std::shared_ptr<ISignatureVerifierWrapper>(std::move(verifier)));
            return std::make_unique<VESK3Repository>(std::move(kovRequester));
        }
    } // namespace

    Vesk3RepositoryFactory::Vesk3RepositoryFactory()
    {
        restoreCreator();
    }

    Vesk3RepositoryFactory& Vesk3RepositoryFactory::instance()
    {
        static Vesk3RepositoryFactory factory;
        return factory;
    }

    zyldownloaderdata::IRepositoryPtr Vesk3RepositoryFactory::createRepository()
    {
        return creator_();
    }

    void Vesk3RepositoryFactory::replaceCreator(Creator creator)
    {
        creator_ = std::move(creator);
    }

    void Vesk3RepositoryFactory::restoreCreator()
    {
        // A plain function pointer is stored in the std::function. After this, createRepository
        // builds a fresh default graph on each call.
        creator_ = createDefaultRepository;
    }
} // namespace ZylDownloader
