/*
 * Gathers the host facts behind the IPlatformUtils interface. The constructor parses
 * /etc/os-release once into text members that the OS getters then return, while platform,
 * architecture, kernel and the short host name come from a fresh uname call each time. getHostname
 * prefers the product's hostname override file and otherwise cuts the uname node name at its first
 * dot. getFQDN starts from gethostname, asks the resolver for a canonical name and, when that has
 * no dot, tries a file named by an environment variable. The address operations only flatten the
 * interfaces they are given, boot time comes from sysinfo uptime, and the last user comes from
 * running the last program and parsing its output.
 */
#include "Common/PlatformUtilsImpl/PlatformUtils.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/FileSystem/IFileNotFoundException.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/FileSystem/IFileSystemException.h"
#include "Common/Logging/LoggingMacros.h"
#include "Common/OSUtilities/ISystemUtils.h"
#include "Common/OSUtilitiesImpl/LocalIPImpl.h"
#include "Common/PlatformUtils/IPlatformUtilsException.h"
#include "Common/PlatformUtilsImpl/PlatformUtilsLogger.h"
#include "Common/Process/ProcessFactory.h"
#include "Common/SystemCallWrapper/ILinuxSystemCallWrapper.h"
#include "Common/SystemCallWrapper/ISystemCallWrapper.h"
#include "Common/UtilityImpl/StringUtils.h"
#include "Common/UtilityImpl/TimeUtils.h"

#include <netdb.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>

namespace Common::PlatformUtilsImpl
{
    namespace
    {
        constexpr const char* osReleasePath = "/etc/os-release";
        constexpr const char* lastProgramPath = "/usr/bin/last";
        // Cap applied to each os-release text value and to VERSION_ID before it is split into
        // version numbers.
        constexpr std::size_t maxOsReleaseValueLength = 255;

        // The text before the separator's first occurrence and the text after it; the text
        // alone when the separator does not occur (or is empty).
        std::vector<std::string> splitAtFirst(const std::string& text, const std::string& separator)
        {
            // Empty text gives one empty piece, so a caller can always read element 0.
            if (text.empty())
            {
                return { "" };
            }
            // An empty separator is treated as not found, because find("") would match at position
            // 0 and split off nothing.
            const auto position = separator.empty() ? std::string::npos : text.find(separator);
            if (position == std::string::npos)
            {
                return { text };
            }
            // Example: "root pts/0\nreboot" split at "\n" gives "root pts/0" and "reboot"; text
            // ending in the separator gives an empty second piece.
            return { text.substr(0, position), text.substr(position + separator.size()) };
        }

        std::string toLower(std::string text)
        {
            // Each char goes through unsigned char because passing a negative char value (bytes
            // above 127) to std::tolower is undefined behaviour.
            std::transform(
                text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return text;
        }

        bool isCSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

        bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

        // rfind starting at position 0 can only match at the start, so this is a prefix test that
        // does not search the rest of the text.
        bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
    } // namespace

    PlatformUtils::PlatformUtils(
        std::shared_ptr<Common::Threads::NotifyPipe> notifyPipe,
        CloudMetadataEndpoints metadataEndpoints) :
        notifyPipe(std::move(notifyPipe)), metadataEndpoints(std::move(metadataEndpoints))
    {
        // Runs before any getter can be called; when the file is absent the members keep their
        // defaults: "unknown" for vendor, name and version, and empty for the id and version
        // numbers.
        readOsRelease();
    }

    // ---- OS release -------------------------------------------------------------------

    void PlatformUtils::readOsRelease()
    {
        auto* fileSystem = Common::FileSystem::fileSystem();
        if (!fileSystem->isFile(osReleasePath))
        {
            return;
        }
        const auto lines = fileSystem->readLines(osReleasePath);

        // Each key is paired with the member it fills; a key that is missing, repeated or unusable
        // leaves that member at its default.
        const std::pair<const char*, std::string*> textMembers[] = {
            { "NAME", &vendor }, { "PRETTY_NAME", &osName }, { "VERSION", &osVersion }, { "ID", &osId }
        };
        for (const auto& [key, member] : textMembers)
        {
            const auto value = getOsReleaseValue(lines, key);
            if (!value.empty())
            {
                *member = clipOsReleaseValue(value);
            }
        }

        const auto versionId = getOsReleaseValue(lines, "VERSION_ID");
        if (!versionId.empty())
        {
            // VERSION_ID is clipped and then split on dots: "22.04.3" gives major "22" and minor
            // "04", while "9" gives major "9" and leaves minor empty.
            const auto pieces = Common::StringUtils::splitString(versionId.substr(0, maxOsReleaseValueLength), ".");
            osMajorVersion = pieces[0];
            if (pieces.size() >= 2)
            {
                osMinorVersion = pieces[1];
            }
        }
    }

    std::string PlatformUtils::getOsReleaseValue(const std::vector<std::string>& lines, const std::string& key)
    {
        // The match needs "KEY=" at the very start of the line, so key VERSION does not match a
        // VERSION_ID line ("VERSION_" is not "VERSION="), and no leading space is allowed.
        const std::string prefix = key + "=";
        std::vector<std::string> values;
        for (const auto& line : lines)
        {
            if (startsWith(line, prefix))
            {
                values.push_back(line.substr(prefix.size()));
            }
        }
        // A key given twice is ambiguous, and a value holding '=' is not one we understand.
        if (values.size() != 1 || values[0].find('=') != std::string::npos)
        {
            return "";
        }
        std::string value = values[0];
        // Every double quote is removed, not only the outer pair: NAME="Ubuntu" gives Ubuntu.
        // Single quotes are kept.
        value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
        return value;
    }

    std::string PlatformUtils::clipOsReleaseValue(const std::string& value)
    {
        if (value.size() <= maxOsReleaseValueLength)
        {
            return value;
        }
        // An over-long value is cut at its first space and then at the cap. A 300-character value
        // with its first space at index 20 keeps 20 characters; with no space, find gives npos and
        // the whole value is kept before the 255-character cut.
        return value.substr(0, value.find(' ')).substr(0, maxOsReleaseValueLength);
    }

    std::string PlatformUtils::getOsId() const { return osId; }
    std::string PlatformUtils::getOsName() const { return osName; }
    std::string PlatformUtils::getOsMajorVersion() const { return osMajorVersion; }
    std::string PlatformUtils::getOsMinorVersion() const { return osMinorVersion; }
    std::string PlatformUtils::getOsVersion() const { return osVersion; }
    // Lowercasing works on a copy for each call, so the stored vendor keeps its case.
    std::string PlatformUtils::getVendor(bool lowerCase) const { return lowerCase ? toLower(vendor) : vendor; }
    std::string PlatformUtils::getDomainname() const { return "UNKNOWN"; }

    // ---- Host names and uname ---------------------------------------------------------

    std::string PlatformUtils::getHostname() const
    {
        // A non-empty override wins; an absent, empty or unreadable file falls through to uname.
        auto overridden = checkHostnameOverrideFileImpl();
        if (!overridden.empty())
        {
            return overridden;
        }
        const std::string nodeName = callUname().nodename;
        // Only the first label is kept: "web01.lan" becomes "web01". A name with no dot makes find
        // return npos, which keeps the whole name.
        return nodeName.substr(0, nodeName.find('.'));
    }

    std::string PlatformUtils::checkHostnameOverrideFileImpl() const
    {
        const auto path = Common::ApplicationConfiguration::applicationPathManager().getHostnameOverrideFilePath();
        auto* fileSystem = Common::FileSystem::fileSystem();
        if (!fileSystem->isFile(path))
        {
            return "";
        }
        try
        {
            // Whitespace is trimmed at both ends, so a file holding only a newline counts as empty
            // and is logged.
            auto hostname = Common::StringUtils::trim(fileSystem->readFile(path), isCSpace);
            if (hostname.empty())
            {
                LOGERROR(getPlatformUtilsLogger(), "Defaulting to system hostname as hostname in " << path << " is empty");
            }
            return hostname;
        }
        catch (const Common::FileSystem::IFileSystemException& exception)
        {
            LOGERROR(
                getPlatformUtilsLogger(),
                "Defaulting to system hostname as unable to access hostname override file "
                    << path << ": " << exception.what_with_location());
            return "";
        }
    }

    utsname PlatformUtils::callUname()
    {
        utsname info{};
        // errno is cleared so that a stale value is not reported if the failing call sets none.
        errno = 0;
        if (Common::SystemCallWrapper::linuxSysCallWrapper()->uname(&info) < 0)
        {
            // errno is saved at once because perror and building the message may overwrite it.
            const int error = errno;
            std::perror("uname");
            throw Common::PlatformUtils::IPlatformUtilsException(std::string("uname call failed: ") + std::strerror(error));
        }
        return info;
    }

    // For example, sysname "Linux" becomes "linux".
    std::string PlatformUtils::getPlatform() const { return toLower(callUname().sysname); }
    std::string PlatformUtils::getArchitecture() const { return callUname().machine; }
    std::string PlatformUtils::getKernelVersion() const { return callUname().release; }

    std::string PlatformUtils::getSystemHostname()
    {
        // Growth limit: the buffer doubles from 1024, and the loop gives up once the size passes
        // this value.
        constexpr std::size_t largestBuffer = 1048575;
        const auto sysCalls = Common::SystemCallWrapper::sysCallWrapper();
        std::vector<char> buffer(1024, '\0');
        while (true)
        {
            // The last byte is kept zero and outside the length passed, so buffer.data() stays
            // terminated even when gethostname fills every byte it was given.
            buffer.back() = '\0';
            if (sysCalls->gethostname(buffer.data(), buffer.size() - 1) == 0)
            {
                return buffer.data();
            }
            // Only ENAMETOOLONG means the buffer was too small; any other failure throws at once.
            if (errno != ENAMETOOLONG)
            {
                throw std::runtime_error("gethostname failed with unexpected error: " + std::to_string(errno));
            }
            // The sizes tried run 1024, 2048, up to 524288; the next doubling gives 1048576, which
            // passes the limit and throws.
            buffer.resize(buffer.size() * 2, '\0');
            if (buffer.size() > largestBuffer)
            {
                throw std::runtime_error("hostname is too long");
            }
        }
    }

    std::string PlatformUtils::getFQDN() const
    {
        const auto name = getSystemHostname();
        std::string fqdn = name;

        const auto sysCalls = Common::SystemCallWrapper::sysCallWrapper();
        addrinfo hints{};
        // AI_CANONNAME asks for the canonical name in the first result's ai_canonname; the other
        // hints stay zeroed.
        hints.ai_flags = AI_CANONNAME;
        addrinfo* found = nullptr;
        if (sysCalls->getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0)
        {
            // The owner frees the list through the same wrapper when the block ends, after fqdn
            // has copied the canonical name.
            const std::unique_ptr<addrinfo, std::function<void(addrinfo*)>> owner(
                found, [&sysCalls](addrinfo* list) { sysCalls->freeaddrinfo(list); });
            if (found != nullptr && found->ai_canonname != nullptr)
            {
                fqdn = found->ai_canonname;
            }
        }
        // A name holding a dot counts as fully qualified and is returned without the file
        // fallback.
        if (fqdn.find('.') != std::string::npos)
        {
            return fqdn;
        }

        // Reached only when neither gethostname nor the resolver gave a dotted name. The variable
        // names a file whose content is used only if it holds a dot; otherwise the undotted name
        // is returned.
        const auto overridePath = ::OSUtilities::systemUtils()->getEnvironmentVariable("TARVEX_HOSTNAME_F");
        auto* fileSystem = Common::FileSystem::fileSystem();
        if (!overridePath.empty() && fileSystem->isFile(overridePath))
        {
            // The file is written by hand or by a script: its line ending is not part of the name.
            const auto content = Common::StringUtils::rTrim(fileSystem->readFile(overridePath), isLineEnd);
            if (content.find('.') != std::string::npos)
            {
                return content;
            }
        }
        return fqdn;
    }

    // ---- Addresses --------------------------------------------------------------------

    std::string PlatformUtils::getStatusIPv4Address(const std::vector<Common::OSUtilities::Interface>& interfaces) const
    {
        // Any std::exception raised while gathering is logged and turns into an empty result.
        try
        {
            const auto addresses = getIPv4Addresses(interfaces);
            if (!addresses.empty())
            {
                // The first address of the first interface that has one, in the order the
                // interfaces are given.
                return addresses.front();
            }
            LOGDEBUG(getPlatformUtilsLogger(), "No ip4 addresses found");
        }
        catch (const std::exception& exception)
        {
            LOGERROR(getPlatformUtilsLogger(), "Error reading from IPv4 Interfaces vector " << exception.what());
        }
        return "";
    }

    std::string PlatformUtils::getStatusIPv6Address(const std::vector<Common::OSUtilities::Interface>& interfaces) const
    {
        try
        {
            const auto addresses = getIPv6Addresses(interfaces);
            if (!addresses.empty())
            {
                return addresses.front();
            }
            LOGDEBUG(getPlatformUtilsLogger(), "No ip6 addresses found");
        }
        catch (const std::exception& exception)
        {
            LOGWARN(getPlatformUtilsLogger(), "Error reading from IPv6 Interfaces vector " << exception.what());
        }
        return "";
    }

    std::vector<std::string> PlatformUtils::getIPv4Addresses(
        const std::vector<Common::OSUtilities::Interface>& interfaces) const
    {
        std::vector<std::string> addresses;
        for (const auto& networkInterface : interfaces)
        {
            for (const auto& address : networkInterface.ipv4)
            {
                addresses.push_back(address.stringAddress);
            }
        }
        return addresses;
    }

    std::vector<std::string> PlatformUtils::getIPv6Addresses(
        const std::vector<Common::OSUtilities::Interface>& interfaces) const
    {
        std::vector<std::string> addresses;
        for (const auto& networkInterface : interfaces)
        {
            for (const auto& address : networkInterface.ipv6)
            {
                // The zone suffix is dropped: "fe80::1%eth0" becomes "fe80::1".
                addresses.push_back(Common::StringUtils::splitString(address.stringAddress, "%")[0]);
            }
        }
        return addresses;
    }

    std::shared_ptr<Common::OSUtilities::ILocalIP> PlatformUtils::getSharedLocalIP() const
    {
        return Common::OSUtilitiesImpl::getSharedGlobalLocalIP();
    }

    // ---- Boot time, users, host identifier --------------------------------------------

    std::int64_t PlatformUtils::getBootTimeSeconds()
    {
        struct sysinfo info
        {
        };
        // A failed sysinfo call gives 0, which getBootTime reports as "0".
        if (::sysinfo(&info) != 0)
        {
            return 0;
        }
        // Boot time is the current time minus uptime: a current time of 1000000 and an uptime of
        // 3600 give 996400.
        return static_cast<std::int64_t>(Common::UtilityImpl::TimeUtils::getCurrTime()) -
               static_cast<std::int64_t>(info.uptime);
    }

    std::string PlatformUtils::getBootTime() const { return std::to_string(getBootTimeSeconds()); }

    std::string PlatformUtils::getLastLoggedInUser() const
    {
        auto process = Common::Process::createProcess();
        if (!Common::FileSystem::fileSystem()->isExecutable(lastProgramPath))
        {
            LOGERROR(getPlatformUtilsLogger(), lastProgramPath << " not available");
            return "unknown";
        }
        process->exec(lastProgramPath, { "-w", "-1" });
        // A run that has not finished within the wait is killed; its output and exit code are
        // still read below.
        if (process->wait(Common::Process::milli(500), 1) != Common::Process::ProcessStatus::FINISHED)
        {
            LOGERROR(getPlatformUtilsLogger(), lastProgramPath << " hung");
            process->kill();
        }
        const auto output = process->output();
        if (process->exitCode() != 0)
        {
            LOGERROR(
                getPlatformUtilsLogger(),
                "Failed to access " << lastProgramPath << " - unknown last logged in user: " << output);
            return "unknown";
        }
        if (output.empty())
        {
            LOGERROR(getPlatformUtilsLogger(), lastProgramPath << " returned no output");
            return "unknown";
        }
        return parseLastOutput(output);
    }

    // Lines are examined in order. The result is the first word of the first line whose first word
    // is not empty or "reboot" and which is not the wtmp trailer. Example: "reboot system
    // boot\nalice pts/0" gives "alice". Blank lines and lines starting with a space have an empty
    // first word and are skipped.
    std::string PlatformUtils::parseLastOutput(std::string output)
    {
        while (!output.empty())
        {
            const auto lineAndRest = splitAtFirst(output, "\n");
            const auto& line = lineAndRest[0];
            const auto word = line.substr(0, line.find(' '));
            // The trailer "wtmp begins <date>" is no login record: with none, there is no user.
            if (!word.empty() && word != "reboot" && !startsWith(line, "wtmp begins"))
            {
                return word;
            }
            // A single piece means the last line has just been examined.
            if (lineAndRest.size() < 2)
            {
                break;
            }
            output = lineAndRest[1];
        }
        return "unknown";
    }

    std::string PlatformUtils::readHostIdentifier() const
    {
        try
        {
            const auto path = Common::ApplicationConfiguration::applicationPathManager().getHostIdentifierFilePath();
            // Every newline is removed, not only a trailing one, so the lines of a multi-line file
            // are joined together.
            return Common::StringUtils::replaceAll(Common::FileSystem::fileSystem()->readFile(path), "\n", "");
        }
        catch (const Common::FileSystem::IFileNotFoundException&)
        {
            LOGWARN(getPlatformUtilsLogger(), "Failed to read host identifier as file not present");
        }
        catch (const Common::FileSystem::IFileSystemException& exception)
        {
            LOGERROR(getPlatformUtilsLogger(), "Failed to read host identifier: " << exception.what_with_location());
        }
        // Both kinds of file error end here as "unknown"; exceptions of any other type pass out.
        return "unknown";
    }
} // namespace Common::PlatformUtilsImpl
