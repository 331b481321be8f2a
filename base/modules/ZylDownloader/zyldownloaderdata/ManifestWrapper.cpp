/*
 * Adapts the tarvlib manifest check to IManifestWrapper: it loads the trust store, verifies the
 * folder and hands back what the check found.
 */
#include "ZylDownloader/zyldownloaderdata/ManifestWrapper.h"

#include "tarvlib/crypto/TrustStore.h"
#include "tarvlib/manifest/ManifestedFolder.h"

namespace ZylDownloader
{
    ManifestVerificationResult ManifestWrapper::verify(
        const std::string& productFolder, const std::string& certificateDirectory) const
    {
        const auto trustStore = tarvlib::crypto::LoadTrustStore(certificateDirectory, 1);
        tarvlib::manifest::ManifestedFolder folder(productFolder, trustStore);
        // Throws for a bad signature, manifest or file, so a result is only built for a folder
        // that passed.
        folder.verify();
        // The local folder ends on return, so its unmanifested set is moved out rather than kept.
        return ManifestVerificationResult{ std::move(folder.unmanifestedFiles), folder.manifestedFiles() };
    }
} // namespace ZylDownloader
