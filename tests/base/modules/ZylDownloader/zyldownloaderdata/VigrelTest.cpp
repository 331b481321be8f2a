#include "ZylDownloader/zyldownloaderdata/VigrelFactory.h"
#include "ZylDownloader/zyldownloaderdata/VigrelImpl.h"

#include "tests/base/modules/ZylDownloader/support/FakeRepository.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScopedInstallRoot.h"
#include "tests/support/TestPki.h"
#include "tests/support/signing/FixtureSigner.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
    namespace fs = std::filesystem;
    using namespace DownloaderTest;
    using TestSupport::ManifestRecipe;
    using ZylDownloader::zyldownloaderdata::IVigrel;

    // A product folder in the distribution directory of a sandbox installation whose root
    // certificates are the test PKI's.
    class VigrelTest : public ::testing::Test
    {
    protected:
        VigrelTest()
        {
            const std::string certificates = root.str() + "/base/update/rootcerts";
            fs::create_directories(certificates);
            for (const auto& entry : fs::directory_iterator(TestSupport::TestPki::shared().path("trust-rsa")))
            {
                fs::copy_file(entry.path(), fs::path(certificates) / entry.path().filename());
            }
        }

        // Writes the files below distribution/<line> and a root manifest listing them.
        std::string product(const std::string& line, const std::vector<std::string>& files)
        {
            const std::string folder = distribution() + "/" + line;
            ManifestRecipe recipe;
            for (const auto& file : files)
            {
                const std::string path = root.dir().writeFile(
                    "base/update/cache/vesk3distribution/" + line + "/" + file, "content of " + file);
                recipe.body.push_back(ManifestRecipe::entry(file, path, { "sha256" }));
            }
            recipe.strong = { ManifestRecipe::Strong{} };
            root.dir().writeFile("base/update/cache/vesk3distribution/" + line + "/manifest.dat", signer.manifest(recipe));
            return folder;
        }

        std::string distribution() const { return root.str() + "/base/update/cache/vesk3distribution"; }

        IVigrel::VerifySignature verify(const std::string& folder) const
        {
            return ZylDownloader::zyldownloaderdata::createVigrel()->verify(folder);
        }

        TestSupport::ScopedInstallRoot root;
        TestSupport::LogCapture logs;
        const TestSupport::FixtureSigner signer;
    };

    TEST_F(VigrelTest, fullyListedFolderVerifiesWithEmptySubdirectories)
    {
        const std::string folder = product("Line-A", { "install.sh", "bin/tool" });
        fs::create_directories(folder + "/empty/deeper");
        EXPECT_EQ(verify(folder), IVigrel::SIGNATURE_VERIFIED) << logs.dump();
    }

    TEST_F(VigrelTest, everyUnlistedFileIsLoggedThenTheCheckFails)
    {
        const std::string folder = product("Line-A", { "install.sh" });
        root.dir().writeFile("base/update/cache/vesk3distribution/Line-A/extra.txt", "x");
        root.dir().writeFile("base/update/cache/vesk3distribution/Line-A/sub/say \"hi\".txt", "x");

        EXPECT_EQ(verify(folder), IVigrel::SIGNATURE_FAILED);
        EXPECT_TRUE(logs.has(
            "zyldownloaderdata", log4cplus::ERROR_LOG_LEVEL, "File missing from manifest: \"" + folder + "/extra.txt\""))
            << logs.dump();
        EXPECT_TRUE(logs.has(
            "zyldownloaderdata",
            log4cplus::ERROR_LOG_LEVEL,
            "File missing from manifest: \"" + folder + "/sub/say \\\"hi\\\".txt\""));
        EXPECT_TRUE(logs.has(
            "zyldownloaderdata",
            log4cplus::ERROR_LOG_LEVEL,
            "Failed to verify manifest file with error: Unmanifested file(s) found in package"));
    }

    TEST_F(VigrelTest, unlistedSymbolicLinksFailWhateverTheyPointTo)
    {
        for (const std::string target : { "/", "install.sh" })
        {
            const std::string folder = product("Line-A", { "install.sh" });
            fs::remove(folder + "/link");
            fs::create_symlink(target, folder + "/link");
            EXPECT_EQ(verify(folder), IVigrel::SIGNATURE_FAILED) << target;
        }
    }

    TEST_F(VigrelTest, allowedUnlistedProductFiles)
    {
        struct Case
        {
            std::string line;
            std::string file;
            IVigrel::VerifySignature result;
        };
        const std::vector<Case> cases{
            { "Wendra-Plugin-RuntimeGuard", "content_rules/md5.txt", IVigrel::SIGNATURE_VERIFIED },
            { "Wendra-Plugin-RuntimeGuard", "other/md5.txt", IVigrel::SIGNATURE_FAILED },
            { "Wendra-Plugin-AV", "files/plugins/av/chroot/vokri/update_source/zqd/data.zqd", IVigrel::SIGNATURE_VERIFIED },
            { "Wendra-Plugin-AV", "files/plugins/av/chroot/vokri/update_source/reputation/r.dat", IVigrel::SIGNATURE_VERIFIED },
            { "Wendra-Plugin-AV", "files/plugins/av/chroot/vokri/update_source/zqd/deeper/data.zqd", IVigrel::SIGNATURE_FAILED },
            { "Wendra-Base-component", "wdrx_flags/files/base/etc/tarvexwdr/flags-warehouse.json", IVigrel::SIGNATURE_VERIFIED },
            { "Wendra-Base-component", "wdrx_flags/files/base/etc/tarvexwdr/cached_kov_data.json", IVigrel::SIGNATURE_VERIFIED },
            { "Wendra-Base-component", "wdrx_flags/files/base/etc/tarvexwdr/other.json", IVigrel::SIGNATURE_FAILED },
        };
        for (const auto& testCase : cases)
        {
            fs::remove_all(distribution());
            const std::string folder = product(testCase.line, { "install.sh" });
            root.dir().writeFile("base/update/cache/vesk3distribution/" + testCase.line + "/" + testCase.file, "x");
            EXPECT_EQ(verify(folder), testCase.result) << testCase.file;
        }
    }

    TEST_F(VigrelTest, alteredOrUnsignedFilesFail)
    {
        const std::string folder = product("Line-A", { "install.sh" });
        root.dir().writeFile("base/update/cache/vesk3distribution/Line-A/install.sh", "#!/bin/sh\nrm -rf /\n");
        EXPECT_EQ(verify(folder), IVigrel::SIGNATURE_FAILED);

        fs::remove(folder + "/manifest.dat");
        EXPECT_EQ(verify(folder), IVigrel::SIGNATURE_FAILED);
        EXPECT_TRUE(logs.contains(
            "zyldownloaderdata", log4cplus::ERROR_LOG_LEVEL, "Failed to verify manifest file with error: ManifestedFolder: no manifest files found"))
            << logs.dump();
    }

    TEST_F(VigrelTest, invalidArguments)
    {
        const std::string folder = product("Line-A", { "install.sh" });
        EXPECT_EQ(verify(folder + "/install.sh"), IVigrel::INVALID_ARGUMENTS);

        fs::remove_all(root.str() + "/base/update/rootcerts");
        EXPECT_EQ(verify(folder), IVigrel::INVALID_ARGUMENTS);
        EXPECT_TRUE(logs.contains(
            "zyldownloaderdata",
            log4cplus::ERROR_LOG_LEVEL,
            "No certificate path to validate signature. Certificate provided does not exist: "));
    }

    // A verifier that answers what the test says.
    class FixedVigrel : public IVigrel
    {
    public:
        explicit FixedVigrel(VerifySignature answer) : answer_(answer) {}
        VerifySignature verify(const std::string&) const override { return answer_; }

    private:
        VerifySignature answer_;
    };

    TEST(DownloadedProductVerifyTest, anyAnswerButVerifiedIsAnInstallFailure)
    {
        auto& factory = ZylDownloader::zyldownloaderdata::VigrelFactory::instance();
        for (const auto answer : { IVigrel::SIGNATURE_VERIFIED, IVigrel::SIGNATURE_FAILED, IVigrel::INVALID_ARGUMENTS })
        {
            factory.replaceCreator([answer] { return std::make_unique<FixedVigrel>(answer); });
            auto product = makeProduct("Line-A", "1", "/dist");
            product.verify();
            EXPECT_EQ(product.hasError(), answer != IVigrel::SIGNATURE_VERIFIED);
            if (product.hasError())
            {
                EXPECT_EQ(product.getError().Description, "Product Line-A failed signature verification");
                EXPECT_EQ(product.getError().status, Common::DownloadReport::INSTALLFAILED);
            }
        }
        factory.restoreCreator();
    }
} // namespace
