#include "RepositoryTestSupport.h"

#include "ZylDownloader/vesk3/SignatureVerifierWrapper.h"
#include "ZylDownloader/vesk3/VESK3Repository.h"
#include "ZylDownloader/vesk3/Vesk3RepositoryFactory.h"

#include "tarvlib/crypto/DigestAlgorithm.h"
#include "tests/support/ErrorText.h"
#include "tests/support/TestPki.h"
#include "tests/support/signing/FixtureSigner.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
    using namespace ZylDownloader;
    using TestSupport::ErrorText;

    class Vesk3RepositoryFactoryTest : public RepositoryTests::RepositoryTestBase
    {
    protected:
        ~Vesk3RepositoryFactoryTest() override { Vesk3RepositoryFactory::instance().restoreCreator(); }
    };

    TEST_F(Vesk3RepositoryFactoryTest, defaultCreatorBuildsANewRepositoryEachTime)
    {
        auto& factory = Vesk3RepositoryFactory::instance();
        EXPECT_EQ(&factory, &Vesk3RepositoryFactory::instance());
        const auto first = factory.createRepository();
        const auto second = factory.createRepository();
        ASSERT_NE(first, nullptr);
        EXPECT_NE(first.get(), second.get());
        EXPECT_NE(dynamic_cast<VESK3Repository*>(first.get()), nullptr);
        EXPECT_FALSE(first->hasError());
        EXPECT_FALSE(first->hasKovError());
    }

    TEST_F(Vesk3RepositoryFactoryTest, replacedCreatorIsUsedUntilTheDefaultIsRestored)
    {
        auto& factory = Vesk3RepositoryFactory::instance();
        int calls = 0;
        factory.replaceCreator([&calls] {
            ++calls;
            return zyldownloaderdata::IRepositoryPtr{};
        });
        EXPECT_EQ(factory.createRepository(), nullptr);
        EXPECT_EQ(calls, 1);

        factory.replaceCreator({});
        EXPECT_THROW(factory.createRepository(), std::bad_function_call);

        factory.restoreCreator();
        EXPECT_NE(dynamic_cast<VESK3Repository*>(factory.createRepository().get()), nullptr);
        EXPECT_EQ(calls, 1);
    }

    TEST(SignatureVerifierWrapper, verifiesAgainstTheRootsOfItsDirectoryOnly)
    {
        const auto& pki = TestSupport::TestPki::shared();
        TestSupport::FixtureSigner signer;
        const std::string content = "signed content";
        tarvlib::crypto::SignatureRecord record;
        record.algorithm = tarvlib::crypto::Sha384;
        record.signature = signer.sign("leaf-rsa", "sha384", content);
        record.certificate = pki.credential("leaf-rsa").certPem();
        record.intermediates = { pki.credential("inter-rsa").certPem() };

        const SignatureVerifierWrapper trusting(pki.path("trust-rsa"));
        EXPECT_EQ(trusting.certificateStore().entries.size(), 1u);
        EXPECT_NO_THROW(trusting.verify({ content, { record } }, tarvlib::crypto::Sha384));
        EXPECT_NO_THROW(trusting.verifyContent(content, { record }, tarvlib::crypto::Sha384));
        EXPECT_EQ(
            ErrorText([&] { trusting.verify({ content, { record } }, tarvlib::crypto::Sha256); }),
            "Could not find any signatures: refusing to load unverified content");
        EXPECT_EQ(
            ErrorText([&] { trusting.verifyContent("other content", { record }, tarvlib::crypto::Sha384); }),
            "Found corrupt signature: refusing to load unverified content");

        for (const std::string& directory : { pki.path("trust-other"), pki.path("no-such-folder") })
        {
            const SignatureVerifierWrapper untrusting(directory);
            EXPECT_EQ(
                ErrorText([&] { untrusting.verify({ content, { record } }, tarvlib::crypto::Sha384); }),
                "Could not verify any signatures: refusing to load unverified content")
                << directory;
        }
    }
} // namespace
