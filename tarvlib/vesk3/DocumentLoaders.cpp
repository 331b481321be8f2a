/*
 * Loads stored suite and supplement documents. Each file is read in binary mode, its signed
 * content is checked against the trust store by ReadSignedFile, and the returned body is handed to
 * the matching parser.
 */
#include "tarvlib/vesk3/DocumentLoaders.h"

#include "tarvlib/file/ReadFile.h"
#include "tarvlib/vesk3/DocumentReaders.h"
#include "tarvlib/vesk3/SignedFile.h"

namespace tarvlib::vesk3
{
    namespace
    {
        std::string VerifiedBody(const std::filesystem::path& path, const tarvlib::crypto::TrustStore& trustStore)
        {
            return ReadSignedFile(tarvlib::filesystem::ReadFile(path, std::ios_base::binary), trustStore);
        }
    } // namespace

    Suite LoadSuiteFile(const std::filesystem::path& path, const tarvlib::crypto::TrustStore& trustStore)
    {
        return ParseSuite(VerifiedBody(path, trustStore));
    }

    Supplement LoadSupplementFile(const std::filesystem::path& path, const tarvlib::crypto::TrustStore& trustStore)
    {
        return ParseSupplement(VerifiedBody(path, trustStore));
    }
} // namespace tarvlib::vesk3
