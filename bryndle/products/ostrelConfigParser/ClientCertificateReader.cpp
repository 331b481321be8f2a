/*
 * Reads a binary protobuf configuration file and returns the subject common name of the agent's
 * client certificate. readConfig, networkSettingsUpdate and parseNetworkSettings run in that order
 * inside readClientCertificateCommonName. networkSettingsUpdate picks the first update whose path
 * is the network settings path, and parseNetworkSettings decodes that update's embedded message.
 * Each stage throws std::runtime_error when it fails, so later stages never see partial data. A
 * certificate with no common name is not an error.
 */
#include "bryndle/products/ostrelConfigParser/ClientCertificateReader.h"

#include "bryndle/products/ostrelConfigParser/SubjectCommonName.h"
#include "tarvlib/openssl/PemX509Reader.h"

#include "config.pb.h"
#include "wire.pb.h"

#include <gsl/narrow>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace OstrelConfigParser
{
    namespace
    {
        constexpr std::string_view networkSettingsPath = "qnrpc.agent.net";

        ostrel::config::ConfigUpdatePredicate readConfig(std::string_view configPath)
        {
            // Binary mode keeps the serialized bytes unchanged on platforms that translate line
            // ends.
            std::ifstream file{std::string(configPath), std::ios::binary};
            if (!file)
            {
                throw std::runtime_error("Config File does not exist");
            }
            ostrel::config::ConfigUpdatePredicate config;
            // A stream that is not a valid encoding of the message makes ParseFromIstream return
            // false, which is reported like a missing file.
            if (!config.ParseFromIstream(&file))
            {
                throw std::runtime_error("Failed to parse config file");
            }
            return config;
        }

        // Only the first update with the network path counts, even when it turns out unusable.
        const ostrel::config::ConfigUpdate& networkSettingsUpdate(const ostrel::config::ConfigUpdatePredicate& config)
        {
            for (const auto& update : config.update())
            {
                if (update.path() == networkSettingsPath)
                {
                    return update;
                }
            }
            throw std::runtime_error("No qnrpc.agent.net path found in config");
        }

        ostrel::wire::AgentConfigNet parseNetworkSettings(const ostrel::config::ConfigUpdate& update)
        {
            const std::string& encoded = update.value().message();
            // ParseFromArray takes an int length, so gsl::narrow throws gsl::narrowing_error when
            // the embedded message is longer than INT_MAX bytes, rather than passing a wrapped
            // size.
            const int size = gsl::narrow<int>(encoded.size());
            ostrel::wire::AgentConfigNet settings;
            if (!settings.ParseFromArray(encoded.data(), size))
            {
                throw std::runtime_error("Failed to parse Agent Config Net");
            }
            return settings;
        }
    } // namespace

    std::string readClientCertificateCommonName(std::string_view configPath)
    {
        const auto config = readConfig(configPath);
        const auto settings = parseNetworkSettings(networkSettingsUpdate(config));
        // Refers into settings, which lives until the function returns.
        const std::string& pem = settings.client_certificate();
        // An unset field reads as empty, so a missing certificate and an empty one both end here.
        if (pem.empty())
        {
            throw std::runtime_error("Empty/missing client certificate");
        }
        // The holder frees the certificate on every way out, exceptions included.
        const tarvlib::crypto::X509Ptr certificate = tarvlib::crypto::ReadX509FromPem(pem);
        auto commonName = subjectCommonName(*certificate);
        if (!commonName)
        {
            // No common name is reported on standard error, but the function still returns
            // normally, with an empty string.
            constexpr std::string_view noCommonName = "Subject has no CN\n";
            std::fwrite(noCommonName.data(), 1, noCommonName.size(), stderr);
            return {};
        }
        // Moves the text out of the optional instead of copying it.
        return std::move(*commonName);
    }
} // namespace OstrelConfigParser
