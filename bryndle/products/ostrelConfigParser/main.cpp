/*
 * Command-line tool that takes one configuration path and writes the client certificate's common
 * name to standard error. It exits with 2 on a wrong argument count, 1 when any std::exception
 * escapes the read, and 0 otherwise.
 */
#include "bryndle/products/ostrelConfigParser/ClientCertificateReader.h"
#include "Common/Main/Main.h"

#include <exception>
#include <iostream>

namespace
{
    // Everything goes to standard error, each line flushed; standard output stays empty.
    int parseAgentConfig(int argc, char* argv[])
    {
        // argc includes the program name, so this demands exactly one argument.
        if (argc != 2)
        {
            std::cerr << "Expected Ostrel config as an argument" << std::endl;
            return 2;
        }
        try
        {
            // A certificate without a common name prints an empty line and still exits with 0.
            std::cerr << OstrelConfigParser::readClientCertificateCommonName(argv[1]) << std::endl;
            return 0;
        }
        catch (const std::exception& exception)
        {
            std::cerr << "Ostrel Config Parser failed: " << exception.what() << std::endl;
            return 1;
        }
    }
} // namespace

int main(int argc, char* argv[])
{
    return Common::Main::runMain(argc, argv, parseAgentConfig);
}
