// key=value files read through ConfigFile (the data-forwarding settings) and the ini value
// reader. Reading never throws for a file that exists, and the typed getters agree with each
// other: a value read as a 32-bit number reads as the same 64-bit number, a 64-bit number that
// fits reads as the same 32-bit one, and a value is either read or the default is returned.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzEnvironment.h"

#include "Common/ConfigFile/ConfigFile.h"
#include "Common/FileSystem/IFileSystem.h"
#include "Common/UtilityImpl/IniFileValue.h"

#include <limits>
#include <set>

namespace
{
    // The keys the file's lines name, as far as they look like "key=...".
    std::set<std::string> keysOf(std::string_view text)
    {
        std::set<std::string> keys;
        std::size_t start = 0;
        while (start < text.size() && keys.size() < 16)
        {
            const auto end = std::min(text.find('\n', start), text.size());
            const auto line = text.substr(start, end - start);
            const auto equals = line.find('=');
            if (equals != std::string_view::npos)
            {
                auto key = line.substr(0, equals);
                while (!key.empty() && (key.front() == ' ' || key.front() == '\t'))
                {
                    key.remove_prefix(1);
                }
                while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
                {
                    key.remove_suffix(1);
                }
                keys.emplace(key);
            }
            start = end + 1;
        }
        return keys;
    }

    void checkKey(const Common::ConfigFile::ConfigFile& file, const std::string& key)
    {
        const auto int0 = file.getUnsignedInt(key, 0);
        const auto int1 = file.getUnsignedInt(key, 1);
        const auto long0 = file.getUnsignedLong(key, 0);
        const auto long1 = file.getUnsignedLong(key, 1);
        if (int0 == int1)
        {
            FUZZ_CHECK(long0 == long1 && long0 == int0);
        }
        if (long0 == long1 && long0 <= std::numeric_limits<std::uint32_t>::max())
        {
            FUZZ_CHECK(int0 == int1 && int0 == long0);
        }
        if (int0 != int1)
        {
            FUZZ_CHECK(int0 == 0 && int1 == 1);
        }
        const bool false0 = file.getBoolean(key, false);
        const bool true0 = file.getBoolean(key, true);
        FUZZ_CHECK(false0 == true0 || (!false0 && true0));
        // "1" and "0" are numbers and switches alike.
        if (false0 == true0 && int0 == int1 && int0 <= 1)
        {
            FUZZ_CHECK(false0 == (int0 == 1));
        }
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    FuzzSupport::discardLogRecords();
    const auto text = FuzzSupport::asText(data, size);
    const auto path = (FuzzSupport::privateFolder() / "settings.conf").string();
    FuzzSupport::writeFile(path, text);

    const Common::ConfigFile::ConfigFile file(Common::FileSystem::fileSystem(), path, false);
    for (const auto& key : keysOf(text))
    {
        checkKey(file, key);
        (void)Common::StringUtils::extractValueFromIniFile(path, key);
    }
    checkKey(file, "absent key");
    return 0;
}
