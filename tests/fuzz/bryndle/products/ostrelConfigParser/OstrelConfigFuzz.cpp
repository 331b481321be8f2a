// The agent configuration file (binary protobuf, with the network settings nested as bytes and
// the client certificate as PEM). A file without a usable certificate is refused with
// std::runtime_error (or the GSL narrowing error) only; a common name that is found is at most
// 254 bytes and holds no NUL, so it prints as one value.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzEnvironment.h"

#include "bryndle/products/ostrelConfigParser/ClientCertificateReader.h"
#include "bryndle/products/ostrelConfigParser/SubjectCommonName.h"

#include <gsl/narrow>

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    const auto path = FuzzSupport::privateFolder() / "ostrel_config";
    FuzzSupport::writeFile(path, FuzzSupport::asText(data, size));
    std::string commonName;
    try
    {
        commonName = OstrelConfigParser::readClientCertificateCommonName(path.string());
    }
    catch (const std::runtime_error&)
    {
        return 0;
    }
    catch (const gsl::narrowing_error&)
    {
        return 0;
    }
    FUZZ_CHECK(commonName.size() <= OstrelConfigParser::maxCommonNameBytes);
    FUZZ_CHECK(commonName.find('\0') == std::string::npos);
    return 0;
}
