// MAC addresses of the network interfaces and the machine id derived from them.
#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/IFileSystemException.h"
#include "Common/FileSystem/PathUtils.h"
#include "Common/FileSystemImpl/OwnedFd.h"
#include "Common/Logging/LoggingMacros.h"
#include "Common/PlatformUtilsImpl/PlatformUtils.h"
#include "Common/PlatformUtilsImpl/PlatformUtilsLogger.h"
#include "Common/SslImpl/Digest.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace Common::PlatformUtilsImpl
{
    namespace
    {
        // Reads errno at the moment of the throw, so it must come straight after the failing
        // system call, before anything else can change errno.
        [[noreturn]] void throwSystemError(const char* what)
        {
            throw std::system_error(errno, std::generic_category(), what);
        }

        // The interface records of SIOCGIFCONF. The kernel fills only whole records and does
        // not say whether more would have come, so the buffer grows until a record's room is
        // left over: every interface is listed however many there are.
        std::vector<ifreq> listConfiguredInterfaces(int socketFd)
        {
            // The first try has room for 1024 bytes of records (25 records with a 40-byte ifreq);
            // each round that comes back full doubles it, 25 to 50 to 100.
            std::size_t capacity = 1024 / sizeof(ifreq);
            while (true)
            {
                std::vector<ifreq> records(capacity);
                ifconf configuration{};
                // ifc_len goes in as the size of the buffer in bytes and comes back as the bytes
                // the kernel actually filled.
                configuration.ifc_len = static_cast<int>(records.size() * sizeof(ifreq));
                configuration.ifc_req = records.data();
                if (::ioctl(socketFd, SIOCGIFCONF, &configuration) < 0)
                {
                    throwSystemError("Failed to get information for the interfaces configured.");
                }
                const auto used = static_cast<std::size_t>(configuration.ifc_len) / sizeof(ifreq);
                // A full buffer may mean more interfaces were left out, so only a count below
                // capacity proves the list is complete.
                if (used < capacity)
                {
                    // Drops the records the kernel did not fill, which are still zeroed.
                    records.resize(used);
                    return records;
                }
                capacity *= 2;
            }
        }
    } // namespace

    // Each byte becomes two lowercase hex digits joined by colons: {0x00, 0x1A, 0x2B, 0x3C, 0x4D,
    // 0x5E} gives "00:1a:2b:3c:4d:5e". The three-byte buffer holds both digits and the terminator.
    std::string PlatformUtils::formatMacAddress(const std::array<unsigned char, 6>& bytes)
    {
        std::string text;
        for (std::size_t index = 0; index < bytes.size(); ++index)
        {
            char hex[3];
            std::snprintf(hex, sizeof(hex), "%02x", static_cast<unsigned>(bytes[index]));
            if (index != 0)
            {
                text += ':';
            }
            text += hex;
        }
        return text;
    }

    std::vector<std::string> PlatformUtils::listInterfaceMacAddresses()
    {
        // The datagram socket is never used to send anything; it only gives the interface ioctls a
        // descriptor to act on.
        const Common::FileSystemImpl::OwnedFd socketFd(::socket(AF_INET, SOCK_DGRAM, 0));
        if (!socketFd.valid())
        {
            throwSystemError("Failed to create socket");
        }

        std::vector<std::string> addresses;
        for (const auto& record : listConfiguredInterfaces(socketFd.get()))
        {
            ifreq request{};
            // A fresh request carrying only the name is filled by the flags query and then reused,
            // still holding that name, for the hardware address query.
            std::strncpy(request.ifr_name, record.ifr_name, IFNAMSIZ);
            if (::ioctl(socketFd.get(), SIOCGIFFLAGS, &request) < 0)
            {
                // A failed flags query ends the whole listing with an exception, while a failed
                // hardware address query below only skips that one interface.
                throwSystemError("Failed to get information mac address.");
            }
            if ((request.ifr_flags & IFF_LOOPBACK) != 0)
            {
                continue;
            }
            if (::ioctl(socketFd.get(), SIOCGIFHWADDR, &request) < 0)
            {
                continue;
            }
            std::array<unsigned char, 6> bytes{};
            // Only the first six bytes of sa_data are taken, which is the length of an Ethernet
            // address.
            std::memcpy(bytes.data(), request.ifr_hwaddr.sa_data, bytes.size());
            addresses.push_back(formatMacAddress(bytes));
        }
        return addresses;
    }

    // Sorting makes the list independent of the order the kernel reports interfaces in, and unique
    // then removes an address seen on more than one record, so the same set of interfaces always
    // gives the same list and the same generated id.
    std::vector<std::string> PlatformUtils::getSortedMacAddresses()
    {
        auto addresses = listInterfaceMacAddresses();
        std::sort(addresses.begin(), addresses.end());
        addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
        return addresses;
    }

    // Turns every std::exception from the socket or ioctl calls into an empty list, so callers
    // never need to handle a failure.
    std::vector<std::string> PlatformUtils::getMacAddresses() const
    {
        try
        {
            return getSortedMacAddresses();
        }
        catch (const std::exception&)
        {
            return {};
        }
    }

    // The file sits under the installation path, at base/etc/machine_id.txt.
    std::string PlatformUtils::machineIdFilePath()
    {
        return Common::FileSystem::join(
            Common::ApplicationConfiguration::applicationPathManager().getInstallPath(), "base/etc/machine_id.txt");
    }

    // Gives empty text when no regular file is at the path; a read failure comes out as the
    // exception that getMachineId catches.
    std::string PlatformUtils::readMachineIdFile()
    {
        const auto path = machineIdFilePath();
        auto* fileSystem = Common::FileSystem::fileSystem();
        if (!fileSystem->isFile(path))
        {
            return "";
        }
        return fileSystem->readFile(path);
    }

    // The fixed prefix is followed by the sorted addresses, joined with no separator, and the MD5
    // digest is then taken a second time over the first digest. With no interfaces the prefix is
    // hashed on its own; a failure while listing them is not caught here.
    std::string PlatformUtils::generateMachineId()
    {
        std::string source = "wdrx-machineid";
        for (const auto& address : getSortedMacAddresses())
        {
            source += address;
        }
        const auto first = Common::SslImpl::calculateDigest(Common::SslImpl::md5, source);
        return Common::SslImpl::calculateDigest(Common::SslImpl::md5, first);
    }

    // The file content is returned as it is whenever the read succeeds, empty text included. Only
    // an IFileSystemException is logged and leads to generating the id, and any other exception
    // passes on to the caller.
    std::string PlatformUtils::getMachineId() const
    {
        try
        {
            return readMachineIdFile();
        }
        catch (const Common::FileSystem::IFileSystemException& exception)
        {
            LOGERROR(getPlatformUtilsLogger(), "Failed to read QZV Machine ID: " << exception.what_with_location());
        }
        return generateMachineId();
    }
} // namespace Common::PlatformUtilsImpl
