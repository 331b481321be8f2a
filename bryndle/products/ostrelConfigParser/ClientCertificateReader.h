#pragma once

#include <string>
#include <string_view>

namespace OstrelConfigParser
{
    // Reads the agent configuration file at configPath, finds its network settings and returns
    // the subject common name of the agent's client certificate, or the empty text (after
    // writing "Subject has no CN" to standard error) when the subject has none.
    // Throws std::runtime_error, or gsl::narrowing_error, when the file cannot be read or
    // holds no usable certificate.
    std::string readClientCertificateCommonName(std::string_view configPath);
} // namespace OstrelConfigParser
