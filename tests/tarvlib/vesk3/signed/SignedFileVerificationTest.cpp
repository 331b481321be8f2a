/*
 * Checks that a signed document is returned only when at least one of its signature records has a
 * strong digest and chains through its certificates to a root in the given trust store, while the
 * unverified read returns the body whatever its signatures. Files are built by the support fixture
 * from a recipe of body, encoding and signature records; Signed and Make fill those recipes with a
 * default RSA leaf and one RSA intermediate. Every refusal is recognised by its exact error text,
 * taken through ErrorText, which yields "<no error>" when the call returns normally.
 */
#include "tarvlib/vesk3/DocumentLoaders.h"
#include "tarvlib/vesk3/SignedFile.h"
#include "tarvlib/vesk3/mzutil/SignedFileBodyPassword.h"

#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "tests/support/signedfile/SignedFileFixture.h"
#include "tests/support/ErrorText.h"

#include <gtest/gtest.h>

using namespace tarvlib::vesk3;
using Recipe = TestSupport::SignedFileRecipe;

namespace
{
    // The three refusals: no record usable at all, a usable record whose signature bytes do not
    // verify, and usable signatures none of which chains to the store.
    const std::string kCouldNotFind = "Could not find any signatures: refusing to load unverified content";
    const std::string kCorrupt = "Found corrupt signature: refusing to load unverified content";
    const std::string kCouldNotVerify = "Could not verify any signatures: refusing to load unverified content";

    // Trust store over one folder of the shared test PKI; the folder decides which roots a chain
    // may end in, so "trust-ec" refuses RSA-signed files.
    tarvlib::crypto::TrustStore Store(const std::string& folder)
    {
        return tarvlib::crypto::TrustStore({TestSupport::TestPki::shared().path(folder)}, 1);
    }

    // By default the record is signed by the RSA leaf and carries the RSA intermediate; passing an
    // empty chain drops the intermediate, so the leaf alone cannot reach the root.
    Recipe::Record Signed(unsigned algorithm, std::string digest, std::string signer = "leaf-rsa",
                        std::vector<std::string> chain = {"inter-rsa"})
    {
        Recipe::Record record;
        record.algorithm = algorithm;
        record.digest = std::move(digest);
        record.signer = std::move(signer);
        record.chain = std::move(chain);
        return record;
    }

    std::string Make(std::vector<Recipe::Record> records, std::string body = "<suite name=\"s\"/>")
    {
        Recipe recipe;
        recipe.body = std::move(body);
        recipe.records = std::move(records);
        return TestSupport::MakeSignedFile(recipe);
    }
} // namespace

TEST(SignedFileVerificationTest, AcceptsOnlyStrongSignaturesThatChain)
{
    const auto rsa = Store("trust-rsa");
    const auto all = Store("trust-all");
    const auto ec = Store("trust-ec");
    const std::string body = "<suite name=\"s\"/>";
    // Keeps a valid algorithm and digest but replaces the signature with 256 constant bytes, so
    // the record counts as usable and then fails verification.
    Recipe::Record garbage = Signed(8, "sha384");
    garbage.signature = std::string(256, '\x11');

    struct Case
    {
        std::string name;
        std::vector<Recipe::Record> records;
        // Reference to one of the three stores above, so the cases must not outlive them.
        const tarvlib::crypto::TrustStore& store;
        std::string error; // empty: the body is returned
    };
    // One acceptable record is enough: a weak, unknown or unchained record beside a good one never
    // causes a refusal, while the same record alone does.
    const std::vector<Case> cases{
        {"sha384 over RSA", {Signed(8, "sha384")}, rsa, ""},
        {"sha3-384 over EC", {Signed(32, "sha3-384", "leaf-ec384", {"inter-ec"})}, all, ""},
        {"weak record beside a strong one", {Signed(4, "sha256"), Signed(8, "sha384")}, rsa, ""},
        {"unknown record beside a strong one", {Signed(64, "sha384"), Signed(8, "sha384")}, rsa, ""},
        {"only weak records", {Signed(4, "sha256"), Signed(2, "sha1")}, rsa, kCouldNotFind},
        {"only an unknown digest", {Signed(64, "sha384")}, rsa, kCouldNotFind},
        {"garbage signature", {garbage}, rsa, kCorrupt},
        {"chain to another root", {Signed(8, "sha384")}, ec, kCouldNotVerify},
        {"no intermediates", {Signed(8, "sha384", "leaf-rsa", {})}, rsa, kCouldNotVerify},
        {"no intermediates, then a good record", {Signed(8, "sha384", "leaf-rsa", {}), Signed(8, "sha384")}, rsa, ""},
    };
    std::vector<Recipe> recipes;
    for (const auto& c : cases)
    {
        Recipe recipe;
        recipe.body = body;
        recipe.records = c.records;
        recipes.push_back(recipe);
    }
    // All files come from one call; files[i] belongs to cases[i], so the two vectors must stay in
    // the same order.
    const auto files = TestSupport::MakeSignedFiles(recipes);
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const auto& c = cases[i];
        const std::string& file = files[i];
        // An empty expected error means the call must return, which ErrorText reports as "<no
        // error>".
        EXPECT_EQ(TestSupport::ErrorText([&] { ReadSignedFile(file, c.store); }), c.error.empty() ? "<no error>" : c.error)
            << c.name;
        if (c.error.empty())
        {
            EXPECT_EQ(ReadSignedFile(file, c.store), body) << c.name;
        }
        // The unverified read returns the body even for garbage or untrusted signatures.
        EXPECT_EQ(ReadSignedFileUnverified(file), body) << c.name;
    }
}

TEST(SignedFileVerificationTest, AnyChangedByteOfTheSignedContentIsRefused)
{
    const auto store = Store("trust-rsa");
    Recipe plain;
    plain.body = "<suite name=\"s\"/>";
    plain.records = {Signed(8, "sha384")};
    Recipe withUnknown = plain;
    withUnknown.records.push_back(Signed(64, "sha384"));
    const auto files = TestSupport::MakeSignedFiles({plain, withUnknown});
    const std::string& file = files[0];
    // Little-endian 16-bit offset at bytes 8 and 9; with this 17-byte body it is 29 = 12 + 17, so
    // a 12-byte header precedes the body and the signatures start right after it.
    const std::size_t signatureOffset = static_cast<unsigned char>(file[8]) |
                                        static_cast<std::size_t>(static_cast<unsigned char>(file[9])) << 8;
    ASSERT_EQ(signatureOffset, 12 + plain.body.size());
    // Each flip leaves a well-formed file (the encoding's low bit turns 0 into 1), so the
    // signature check is what refuses it; the magic and a high encoding bit fail the format.
    const struct
    {
        std::size_t position;
        std::string error;
    } cases[] = {
        {4, kCorrupt},
        {12, kCorrupt},
        {signatureOffset - 1, kCorrupt},
        {0, "Format error: not an VESK file"},
        {5, "Format error: invalid encoding"},
    };
    for (const auto& c : cases)
    {
        std::string flipped = file;
        flipped[c.position] = static_cast<char>(flipped[c.position] ^ 0x01);
        // For signature refusals the flipped file must still parse, which shows the refusal comes
        // from the signature and not from the format.
        if (c.error == kCorrupt)
        {
            std::uint32_t encoding = 0;
            EXPECT_NO_THROW(ParseSignedFile(flipped, encoding)) << c.position;
        }
        EXPECT_EQ(TestSupport::ErrorText([&] { ReadSignedFile(flipped, store); }), c.error) << c.position;
    }

    // A further well-formed record of an unknown algorithm changes nothing.
    EXPECT_EQ(ReadSignedFile(files[1], store), "<suite name=\"s\"/>");
}

TEST(SignedFileVerificationTest, VerifiesAndDecodesEncodedBodies)
{
    TestSupport::TempDir work;
    // The 3000 refs make a plain text of about 110 KB, far larger than the other bodies.
    std::string plain = "<supplement name=\"sup\" timestamp=\"2024-05-01T10:20:30Z\">";
    for (int i = 0; i < 3000; ++i)
    {
        plain += "<package-ref src=\"p" + std::to_string(i) + ".zip\" size=\"1\"/>";
    }
    plain += "</supplement>";
    // Encrypted with SignedFileBodyPassword; encoding 1 in the recipe marks the body as encoded,
    // and both reads below must hand back the decrypted text.
    const std::string body = TestSupport::MakeEncryptedBody(plain, SignedFileBodyPassword(), work.str());
    Recipe recipe;
    recipe.encoding = 1;
    recipe.body = body;
    recipe.records = {Signed(8, "sha384")};
    const std::string file = TestSupport::MakeSignedFile(recipe);
    EXPECT_EQ(ReadSignedFile(file, Store("trust-rsa")), plain);
    EXPECT_EQ(ReadSignedFileUnverified(file), plain);

}

TEST(SignedFileVerificationTest, LoadersVerifyAndParseStoredFiles)
{
    TestSupport::TempDir dir;
    const auto store = Store("trust-rsa");
    const std::string suitePath = dir.writeFile("suite.dat", Make({Signed(8, "sha384")}, "<suite name=\"base\"/>"));
    EXPECT_EQ(LoadSuiteFile(suitePath, store).name, "base");

    const std::string supplementPath = dir.writeFile(
        "vesk3.sup.dat", Make({Signed(8, "sha384")}, "<supplement name=\"sup\" timestamp=\"2024-05-01T10:20:30Z\"/>"));
    EXPECT_EQ(LoadSupplementFile(supplementPath, store).name, "sup");

    // The supplement file verifies but is refused as a suite, so the root element is checked after
    // verification.
    EXPECT_EQ(TestSupport::ErrorText([&] { LoadSuiteFile(supplementPath, store); }),
              "Malformed suite: root element is not <suite>");
    EXPECT_EQ(TestSupport::ErrorText([&] { LoadSuiteFile(suitePath, Store("trust-ec")); }), kCouldNotVerify);
    // rfind with position 0 only tests that the message starts with the path; the system's reason
    // that follows is left unchecked.
    EXPECT_EQ(TestSupport::ErrorText([&] { LoadSuiteFile(dir / "missing.dat", store); })
                  .rfind("Failed to open " + (dir / "missing.dat"), 0),
              0u);
}
