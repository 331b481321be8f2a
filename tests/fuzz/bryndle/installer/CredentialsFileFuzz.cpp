// The installer's credentials file and its relay lists ("address:port,priority,id;..."), as
// the credentials file and the registration's message-relay option give them. The readers
// never throw; the installer's list comes back sorted by priority, and the registration's
// relays carry the proxy credentials they were given.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzEnvironment.h"

#include "bryndle/installer/CredentialsFile.h"
#include "OndraRegistration/MessageRelayExtractor.h"

#include <algorithm>

namespace
{
    void checkInstallerList(const std::vector<Common::PXR::MessageRelay>& relays)
    {
        FUZZ_CHECK(std::is_sorted(
            relays.begin(), relays.end(), [](const auto& a, const auto& b) { return a.priority < b.priority; }));
        for (const auto& relay : relays)
        {
            FUZZ_CHECK(relay.address.find_first_of(":,;") == std::string::npos);
            FUZZ_CHECK(relay.port.find_first_of(":,;") == std::string::npos);
            FUZZ_CHECK(relay.id.find_first_of(",;") == std::string::npos);
            FUZZ_CHECK(relay.username.empty() && relay.password.empty());
        }
    }

    void checkRegistrationOption(const std::string& value)
    {
        for (const auto& relay : OndraRegistration::extractMessageRelays(value, "user", "password"))
        {
            FUZZ_CHECK(relay.username == "user" && relay.password == "password");
            FUZZ_CHECK(relay.address.find_first_of(":,;") == std::string::npos);
            FUZZ_CHECK(relay.id.find_first_of(",;") == std::string::npos);
        }
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    FuzzSupport::discardLogRecords();
    FuzzSupport::discardStandardOutput();
    const auto text = FuzzSupport::asText(data, size);
    const auto path = FuzzSupport::privateFolder() / "credentials.txt";
    FuzzSupport::writeFile(path, text);

    const auto credentials = Installer::readCredentialsFile(path.string());
    FUZZ_CHECK(credentials.has_value());
    FUZZ_CHECK(credentials->url.find('\n') == std::string::npos);
    checkInstallerList(credentials->messageRelays);
    checkInstallerList(credentials->updateCaches);

    const std::string value(text);
    checkInstallerList(Installer::parseMessageRelayList(value));
    checkRegistrationOption(value);
    return 0;
}
