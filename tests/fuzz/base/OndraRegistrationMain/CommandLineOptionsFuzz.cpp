// The registration command line. The input is the arguments separated by NUL bytes, as the
// process receives them; an argument "PC=<value>" instead sets PROXY_CREDENTIALS, the only
// environment variable the target's environment has. Reading never throws (unusable
// arguments give an empty record), the relays come back sorted by priority, the console URL
// stops at its first line feed, and no accepted value holds a line break.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzEnvironment.h"

#include "OndraRegistrationMain/CommandLineOptions.h"

#include <algorithm>

namespace
{
    class FuzzEnvironmentVariables : public OSUtilities::ISystemUtils
    {
    public:
        explicit FuzzEnvironmentVariables(std::string proxyCredentials) : proxyCredentials_(std::move(proxyCredentials)) {}

        std::string getEnvironmentVariable(const std::string& name) const override
        {
            return name == "PROXY_CREDENTIALS" ? proxyCredentials_ : "";
        }

    private:
        std::string proxyCredentials_;
    };

    constexpr std::size_t MaxArguments = 64;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    FuzzSupport::discardLogRecords();
    FuzzSupport::installRoot();
    const auto text = FuzzSupport::asText(data, size);
    std::vector<std::string> arguments;
    std::string proxyCredentials;
    std::size_t start = 0;
    while (start <= text.size() && arguments.size() < MaxArguments)
    {
        const auto end = std::min(text.find('\0', start), text.size());
        std::string argument(text.substr(start, end - start));
        if (argument.rfind("PC=", 0) == 0)
        {
            proxyCredentials = argument.substr(3);
        }
        else
        {
            arguments.push_back(std::move(argument));
        }
        start = end + 1;
    }

    const auto options = OndraRegistration::processCommandLineOptions(
        arguments, std::make_shared<FuzzEnvironmentVariables>(proxyCredentials));
    FUZZ_CHECK(std::is_sorted(
        options.messageRelays.begin(),
        options.messageRelays.end(),
        [](const auto& a, const auto& b) { return a.priority < b.priority; }));
    const auto url = options.config.find("PXRURL");
    if (url != options.config.end())
    {
        FUZZ_CHECK(url->second.find('\n') == std::string::npos);
    }
    // An accepted command line holds nothing that a key=value file cannot carry.
    FUZZ_CHECK(!options.keyHoldingLineBreak());
    for (const auto& relay : options.messageRelays)
    {
        FUZZ_CHECK((relay.address + relay.port + relay.id).find_first_of("\r\n") == std::string::npos);
    }
    return 0;
}
