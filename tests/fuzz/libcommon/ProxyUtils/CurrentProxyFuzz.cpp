// The current proxy file and the saved proxy file are read by the downloader and the
// installer. A current proxy file that is not in the format is refused with ProxyFileException
// (the connection-method reader turns every refusal into an error result, never an exception),
// a method read from it is written back and read again unchanged, and the proxy address agrees
// with the method. The saved proxy file's first line gives a proxy or nothing.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzEnvironment.h"

#include "Common/FileSystem/IFileSystemException.h"
#include "Common/ProxyUtils/CurrentProxy.h"
#include "Common/ProxyUtils/ProxyFileException.h"
#include "Common/ProxyUtils/ProxyUtils.h"

namespace
{
    using Common::PXR::ConnectionMethod;
    namespace ProxyUtils = Common::ProxyUtils;

    std::string addressOf(const std::string& address, const std::string& port)
    {
        return port.empty() ? address : address + ":" + port;
    }

    void checkCurrentProxyFile(const std::string& path)
    {
        std::optional<ProxyUtils::CurrentProxy> current;
        try
        {
            current = ProxyUtils::getCurrentProxy(path);
        }
        catch (const ProxyUtils::ProxyFileException&)
        {
        }

        const auto method = ProxyUtils::getCurrentProductConnectionMethod(path);
        if (!method.isOk())
        {
            return;
        }
        const ConnectionMethod& read = method.value();
        FUZZ_CHECK(current.has_value());
        switch (read.type)
        {
            case ConnectionMethod::DIRECT:
                FUZZ_CHECK(current->address.empty());
                break;
            case ConnectionMethod::PROXY:
                FUZZ_CHECK(read.proxy && current->address == addressOf(read.proxy->address, read.proxy->port));
                break;
            case ConnectionMethod::MESSAGE_RELAY:
                FUZZ_CHECK(
                    read.messageRelay && current->address == addressOf(read.messageRelay->address, read.messageRelay->port));
                break;
        }

        const std::string again = (FuzzSupport::privateFolder() / "current_proxy_again").string();
        ProxyUtils::writeCurrentProxyFile(read, again);
        const auto reread = ProxyUtils::getCurrentProductConnectionMethod(again);
        FUZZ_CHECK(reread.isOk() && reread.value() == read);
    }

    void checkSavedProxyFile(const std::string& path)
    {
        const auto proxy = ProxyUtils::readInstallerProxy(path);
        if (!proxy || proxy->port.empty())
        {
            return;
        }
        // The address and port alone read back as the same proxy without credentials.
        const auto plain = ProxyUtils::proxyFromString(proxy->address + ":" + proxy->port);
        FUZZ_CHECK(plain && plain->address == proxy->address && plain->port == proxy->port);
        FUZZ_CHECK(plain->username.empty() && plain->password.empty());
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    FuzzSupport::discardLogRecords();
    const auto path = FuzzSupport::privateFolder() / "current_proxy";
    FuzzSupport::writeFile(path, FuzzSupport::asText(data, size));
    checkCurrentProxyFile(path.string());
    checkSavedProxyFile(path.string());
    return 0;
}
