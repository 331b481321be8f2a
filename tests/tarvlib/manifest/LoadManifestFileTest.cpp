/*
 * Tests load signed manifests written by FixtureSigner into a temporary directory and check them
 * against the trust-all store from the shared test PKI. Each ManifestRecipe describes a body of
 * entries, strong signatures, an optional legacy signature and extra text after the signatures.
 * signer.manifest turns one recipe into file text, and signer.manifests does several at once.
 * Successful loads return entries with an algorithm mask, the path as written and the path
 * resolved against the manifest's directory. Failures are compared by their full message text
 * through ErrorText.
 */
#include "tarvlib/manifest/LoadManifestFile.h"

#include "tarvlib/base/ErrorCategory.h"
#include "tarvlib/crypto/DigestAlgorithm.h"

#include "tests/tarvlib/crypto/CryptoTestHelpers.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "tests/support/signing/FixtureSigner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <system_error>

using namespace CryptoTest;
using namespace tarvlib::manifest;
using namespace tarvlib::crypto;
using TestSupport::ManifestRecipe;
using ::testing::HasSubstr;
using ::testing::SizeIs;
using ::testing::StartsWith;

namespace
{
    class LoadManifestFileTest : public ::testing::Test
    {
    protected:
        LoadManifestFileTest()
        {
            // Real files for the entries to name; sub/b.txt also shows that a backslash in a
            // written path resolves to a subdirectory.
            fileA = dir.writeFile("a.txt", "alpha");
            fileB = dir.writeFile("sub/b.txt", "bravo!");
        }

        std::string Write(const ManifestRecipe& recipe, const std::string& name = "manifest.dat") const
        {
            // Writes to manifest.dat unless another name is given, replacing any earlier file of
            // that name.
            return dir.writeFile(name, signer.manifest(recipe));
        }

        std::vector<ManifestEntry> Load(const std::string& path) const { return LoadManifestFile(path, roots); }

        ManifestRecipe TwoEntries() const
        {
            ManifestRecipe recipe;
            // The second entry is written with a backslash and asks for sha256 in addition to the
            // sha1 every entry carries.
            recipe.body = { ManifestRecipe::entry("a.txt", fileA), ManifestRecipe::entry("sub\\b.txt", fileB, { "sha256" }) };
            return recipe;
        }

        TestSupport::TempDir dir;
        std::string fileA;
        std::string fileB;
        const TestSupport::FixtureSigner signer;
        const TrustStore roots = LoadTrustStore(TestSupport::TestPki::shared().path("trust-all"), 1);
    };
} // namespace

TEST_F(LoadManifestFileTest, StrongSignatureCoversTheBodyOnly)
{
    ManifestRecipe recipe = TwoEntries();
    // One default strong signature over the two body entries.
    recipe.strong = { ManifestRecipe::Strong{} };
    // An entry after the strong signatures is signed by nobody and not read.
    recipe.strongExtra = "\"c.txt\" 1 00\n";
    const auto entries = Load(Write(recipe));
    ASSERT_THAT(entries, SizeIs(2));
    EXPECT_EQ(entries[0].algorithms, Sha1);
    EXPECT_EQ(entries[1].algorithms, Sha1 | Sha256);
    EXPECT_EQ(entries[0].writtenPath, "a.txt");
    EXPECT_EQ(entries[1].writtenPath, "sub/b.txt");
    // path joins the manifest's directory with the normalised written path.
    EXPECT_EQ(entries[1].path, dir.path() / "sub/b.txt");
}

TEST_F(LoadManifestFileTest, LegacySignatureCoversEverythingAndIsUsedOnlyWithoutStrongOnes)
{
    ManifestRecipe legacyOnly = TwoEntries();
    legacyOnly.strongExtra = "\"c.txt\" 1 00\n";
    legacyOnly.legacy = ManifestRecipe::Legacy{};
    // Strong signatures of digests outside the mask make the load fail, good legacy or not.
    ManifestRecipe weakStrong = legacyOnly;
    weakStrong.strong = { ManifestRecipe::Strong{ "sha256" }, ManifestRecipe::Strong{ "sha1" } };
    ManifestRecipe corruptLegacy = legacyOnly;
    corruptLegacy.legacy->corrupt = true;
    // Three variants of one recipe: legacy only, legacy plus strong signatures using sha256 and
    // sha1, and legacy with a corrupt signature.
    const auto texts = signer.manifests({ legacyOnly, weakStrong, corruptLegacy });

    // With no strong signatures the legacy one covers everything, including the c.txt entry after
    // the signatures, so three entries load.
    EXPECT_THAT(Load(dir.writeFile("legacy.dat", texts[0])), SizeIs(3));
    const std::string path = dir.writeFile("weak.dat", texts[1]);
    // Strong signatures exist but none uses an accepted digest, so the load reports none found and
    // does not fall back to the valid legacy one.
    EXPECT_EQ(ErrorText([&] { Load(path); }),
              "Error verifying file " + path + ": Could not find any signatures: refusing to load unverified content");
    const std::string corrupt = dir.writeFile("corrupt.dat", texts[2]);
    // A corrupt legacy signature fails the load instead of being skipped.
    EXPECT_EQ(ErrorText([&] { Load(corrupt); }),
              "Error verifying file " + corrupt + ": Found corrupt signature: refusing to load unverified content");
}

TEST_F(LoadManifestFileTest, EcAndSha3StrongSignaturesAndChainFailures)
{
    ManifestRecipe recipe = TwoEntries();
    recipe.strong = { ManifestRecipe::Strong{ "sha3-384", "leaf-ec384", { "inter-ec" } } };
    // An EC leaf with its intermediate and a sha3-384 digest verifies.
    EXPECT_THAT(Load(Write(recipe)), SizeIs(2));

    // Only one certificate after the signature: no intermediate, no chain.
    recipe.strong = { ManifestRecipe::Strong{ "sha384", "leaf-rsa3072", {} } };
    const std::string path = Write(recipe);
    // With no intermediate the leaf cannot chain to the trust store, so a signature is found but
    // none verifies.
    EXPECT_EQ(ErrorText([&] { Load(path); }),
              "Error verifying file " + path + ": Could not verify any signatures: refusing to load unverified content");
}

TEST_F(LoadManifestFileTest, SignatureProblems)
{
    struct Row
    {
        std::string name;
        ManifestRecipe recipe;
        std::string error; // after "Error verifying file <path>: "
    };
    ManifestRecipe unknownDigest = TwoEntries();
    unknownDigest.strong = { ManifestRecipe::Strong{ "md5" } };
    ManifestRecipe unsigned_ = TwoEntries();
    ManifestRecipe tampered = TwoEntries();
    tampered.strong = { ManifestRecipe::Strong{ "sha384", "leaf-rsa3072", { "inter-rsa" }, true } };
    // Each row's message follows the path prefix; an unsigned manifest gives the short no
    // signatures message.
    const Row rows[] = {
        { "md5 is not a strong digest", unknownDigest, "Could not find any signatures: refusing to load unverified content" },
        { "no signature at all", unsigned_, "no signatures" },
        { "tampered body", tampered, "Found corrupt signature: refusing to load unverified content" },
    };
    std::vector<ManifestRecipe> recipes;
    for (const auto& row : rows)
    {
        recipes.push_back(row.recipe);
    }
    // The last recipe carries both strong and legacy signatures; its text is rewritten with CR LF
    // below.
    ManifestRecipe crlf = TwoEntries();
    crlf.strong = { ManifestRecipe::Strong{} };
    crlf.legacy = ManifestRecipe::Legacy{};
    recipes.push_back(crlf);
    const auto texts = signer.manifests(recipes);
    // texts lines up with rows by index, and the CR LF source is the extra last text.
    for (std::size_t i = 0; i < std::size(rows); ++i)
    {
        const std::string path = dir.writeFile("manifest.dat", texts[i]);
        EXPECT_EQ(ErrorText([&] { Load(path); }), "Error verifying file " + path + ": " + rows[i].error) << rows[i].name;
    }

    // With CR LF line ends no pattern or marker matches, so no signature is kept.
    std::string withCrLf;
    for (const char c : texts.back())
    {
        // Every LF becomes CR LF, including the one after the last line.
        withCrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    const std::string path = dir.writeFile("crlf.dat", withCrLf);
    EXPECT_EQ(ErrorText([&] { Load(path); }), "Error verifying file " + path + ": no signatures");
}

TEST_F(LoadManifestFileTest, ReadAndSyntaxErrors)
{
    const std::string missing = dir / "missing.dat";
    try
    {
        // A missing file throws system_error holding ENOENT in the tarvlib error category.
        Load(missing);
        FAIL() << "loaded a missing manifest";
    }
    catch (const std::system_error& e)
    {
        EXPECT_EQ(e.code().value(), ENOENT);
        EXPECT_EQ(&e.code().category(), &tarvlib::string::TarvlibErrorCategory());
        EXPECT_THAT(e.what(), StartsWith("Missing manifest file " + missing));
    }

    const std::string empty = dir.writeFile("empty.dat", "");
    // An empty file fails before any signature check because it has no body.
    EXPECT_EQ(ErrorText([&] { Load(empty); }), "Manifest file missing body");

    // Body lines of 65,535 characters are allowed, 65,536 are not; then bodies that are signed
    // but are not entry lists.
    auto withLine = [&](const std::string& line) {
        ManifestRecipe recipe = TwoEntries();
        recipe.body.push_back(ManifestRecipe::raw(line));
        recipe.strong = { ManifestRecipe::Strong{} };
        return recipe;
    };
    const std::vector<std::string> badSyntax{ "\n", " \"a\" 1 0\n", "\"a\" 1 0 \n" };
    // The first recipe adds a 65,535-character comment line (# plus 65,534), the second one of
    // 65,536; each bad syntax line follows.
    std::vector<ManifestRecipe> recipes{ withLine("#" + std::string(65534, 'c') + "\n"),
                                     withLine("#" + std::string(65535, 'c') + "\n") };
    for (const auto& bad : badSyntax)
    {
        recipes.push_back(withLine(bad));
    }
    const auto texts = signer.manifests(recipes);

    const std::string signedText = texts[0];
    // Dropping the final character of a valid manifest makes it fail to parse.
    const std::string cut = dir.writeFile("cut.dat", signedText.substr(0, signedText.size() - 1));
    EXPECT_EQ(ErrorText([&] { Load(cut); }), "Error parsing file " + cut);

    EXPECT_THAT(Load(dir.writeFile("long.dat", texts[0])), SizeIs(2));
    const std::string tooLong = dir.writeFile("too-long.dat", texts[1]);
    EXPECT_EQ(ErrorText([&] { Load(tooLong); }), "Error parsing file " + tooLong);

    for (std::size_t i = 2; i < texts.size(); ++i)
    {
        const std::string path = dir.writeFile("syntax.dat", texts[i]);
        // These bodies are signed correctly, so the failure comes from reading the entries: an
        // empty line, a leading space, a trailing space.
        EXPECT_EQ(ErrorText([&] { Load(path); }), "Error parsing file " + path + ": bad syntax") << badSyntax[i - 2];
    }
}

TEST(NormaliseWrittenPathTest, DropsDotAndEmptyComponents)
{
    // Backslashes become slashes, and dot and empty components are dropped.
    EXPECT_EQ(NormaliseWrittenPath(".\\sub\\.\\file.txt"), "sub/file.txt");
    EXPECT_EQ(NormaliseWrittenPath("a//b/"), "a/b");
    // A leading slash is kept, so absolute paths stay absolute.
    EXPECT_EQ(NormaliseWrittenPath("/abs/./x"), "/abs/x");
    // Joined to a base directory, the normalised path resolves inside it.
    EXPECT_EQ(std::filesystem::path("/opt/p") / NormaliseWrittenPath(".\\sub\\.\\file.txt"), "/opt/p/sub/file.txt");
}
