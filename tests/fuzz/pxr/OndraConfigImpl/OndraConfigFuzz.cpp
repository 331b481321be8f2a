// The installer's key=value configuration files: the root file, pxr.config, the management
// policy file and the data-forwarding file. The input is written to all four (each reader
// skips the keys of the others). Loading throws nothing; the data-forwarding sizes obey their
// rules after loading; save refuses only a value it cannot write as one line
// (KeyValueLineException); and what is saved from a load, loaded and saved again, gives the
// same files (obfuscated credentials compared by their clear text): a save and load carry
// back everything a save writes.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzEnvironment.h"

#include "pxr/OndraConfigImpl/KeyValueLineException.h"
#include "pxr/OndraConfigImpl/OndraConfig.h"

#include "Common/ApplicationConfiguration/IApplicationPathManager.h"
#include "Common/Obfuscation/IObfuscationException.h"
#include "Common/ObfuscationImpl/Obfuscate.h"

#include <algorithm>
#include <array>
#include <optional>

namespace
{
    using pxr::OndraConfigImpl::OndraConfig;

    std::array<std::filesystem::path, 3> savedFiles()
    {
        const auto& paths = Common::ApplicationConfiguration::applicationPathManager();
        return { paths.getRootConfigFilePath(), paths.getPxrConfigFilePath(), paths.getPxrPolicyConfigFilePath() };
    }

    void prepareFolders()
    {
        static const bool done = [] {
            const auto& paths = Common::ApplicationConfiguration::applicationPathManager();
            std::filesystem::create_directories(paths.getTempPath());
            for (const auto& file : savedFiles())
            {
                std::filesystem::create_directories(file.parent_path());
            }
            return true;
        }();
        (void)done;
    }

    // Obfuscation draws a fresh nonce each time, so two saves of the same credentials differ
    // in text; they are compared by what they read back as.
    std::string withClearCredentials(const std::string& text)
    {
        const std::string key = "pxr_policy_proxy_credentials=";
        std::string result;
        std::size_t start = 0;
        while (start < text.size())
        {
            const auto end = std::min(text.find('\n', start), text.size());
            std::string line = text.substr(start, end - start);
            if (line.rfind(key, 0) == 0)
            {
                try
                {
                    line = key + "clear:" + Common::ObfuscationImpl::QOBDeobfuscate(line.substr(key.size()));
                }
                catch (const Common::Obfuscation::IObfuscationException&)
                {
                }
            }
            result += line + "\n";
            start = end + 1;
        }
        return result;
    }

    // Loads what the files hold, then saves it over no files; the texts the save wrote, or
    // nothing when save refused a value.
    std::optional<std::array<std::string, 3>> loadAndSave()
    {
        OndraConfig config;
        config.load();

        const auto queue = config.getJvxQueueSettings();
        FUZZ_CHECK(config.getJvxBatchMaxItemSize() <= queue.batchMaxSize);
        FUZZ_CHECK(queue.batchMaxSize <= queue.queueMaxSize);
        FUZZ_CHECK(queue.queueMemLimit <= queue.queueMaxSize);
        FUZZ_CHECK(config.getJvxBatchTimeToLiveSeconds().count() > 0);
        (void)config.getMessageRelays();

        for (const auto& file : savedFiles())
        {
            std::filesystem::remove(file);
        }
        try
        {
            config.save();
        }
        catch (const pxr::OndraConfigImpl::KeyValueLineException&)
        {
            // A value read with a lone carriage return inside cannot be written back as one
            // line; save refuses it, as documented.
            return std::nullopt;
        }
        std::array<std::string, 3> texts;
        for (std::size_t i = 0; i < texts.size(); ++i)
        {
            texts[i] = withClearCredentials(FuzzSupport::readFile(savedFiles()[i]));
        }
        return texts;
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    FuzzSupport::discardLogRecords();
    const auto root = FuzzSupport::installRoot();
    prepareFolders();
    const auto input = FuzzSupport::asText(data, size);
    for (const auto& file : savedFiles())
    {
        FuzzSupport::writeFile(file, input);
    }
    FuzzSupport::writeFile(root / "base/etc/jvx.conf", input);

    const auto first = loadAndSave();
    if (!first)
    {
        return 0;
    }
    const auto second = loadAndSave();
    FUZZ_CHECK(second && *first == *second);
    return 0;
}
