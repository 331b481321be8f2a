/*
 * Tests ManifestedFolder, which loads signed manifests from a product directory, requires one at
 * the root and lists the files they name. Paths they do not name go into unmanifestedFiles, and
 * verify() rechecks the listed files on disk. The fixture writes two files and signs manifests
 * with FixtureSigner against the shared test PKI's RSA trust store. Manifests must be written
 * before Load, since construction reads them. ErrorText and TarvlibLogCapture pin down exact
 * messages: size and digest mismatches, missing or unreadable files, the manifest size cap, and
 * the handling of FIFOs and symlinked directories.
 */
#include "tarvlib/manifest/ManifestedFolder.h"

#include "tests/tarvlib/crypto/CryptoTestHelpers.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "tests/support/signing/FixtureSigner.h"
#include "tests/support/TarvlibLogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace CryptoTest;
using namespace tarvlib::manifest;
using namespace tarvlib::crypto;
using tarvlib::logging::LogLevel;
using TestSupport::ManifestRecipe;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
namespace fs = std::filesystem;

namespace
{
    // A product folder: files in two subdirectories, listed by one root manifest.
    class ManifestedFolderTest : public ::testing::Test
    {
    protected:
        // fileA and fileB hold the absolute paths returned by writeFile; error messages and
        // manifestedFiles report paths in this form.
        ManifestedFolderTest()
        {
            fileA = product.writeFile("bin/a.bin", "program bytes");
            fileB = product.writeFile("lib/b.so", std::string(10000, 'b'));
        }

        // Each manifest gets the given body lines and one default strong signature.
        void WriteManifest(const std::string& relative, std::vector<ManifestRecipe::Line> lines) const
        {
            ManifestRecipe recipe;
            recipe.body = std::move(lines);
            recipe.strong = { ManifestRecipe::Strong{} };
            product.writeFile(relative, signer.manifest(recipe));
        }

        void WriteRootManifest() const
        {
            // The second entry is written with a backslash and must still resolve to lib/b.so;
            // fileA is listed with two digests.
            WriteManifest("manifest.dat", { ManifestRecipe::entry("bin/a.bin", fileA, { "sha256", "sha3-384" }),
                                            ManifestRecipe::entry("lib\\b.so", fileB) });
        }

        ManifestedFolder Load() const { return ManifestedFolder(product.path(), roots); }

        TestSupport::TempDir product{ "product" };
        std::string fileA;
        std::string fileB;
        const TestSupport::FixtureSigner signer;
        const TrustStore roots = LoadTrustStore(TestSupport::TestPki::shared().path("trust-rsa"), 1);
    };
} // namespace

TEST_F(ManifestedFolderTest, RootManifestListingEverything)
{
    WriteRootManifest();
    const ManifestedFolder folder = Load();
    EXPECT_NO_THROW(folder.verify());
    // verify is const, so repeated calls only reread the files.
    EXPECT_NO_THROW(folder.verify()); // reads the files again, changes nothing
    EXPECT_EQ(folder.folder, product.path());
    EXPECT_THAT(folder.manifestedFiles(), ElementsAre(fs::path(fileA), fs::path(fileB)));
    // The two directories themselves count as unmanifested, while the listed files do not.
    EXPECT_THAT(folder.unmanifestedFiles, ElementsAre(product.path() / "bin", product.path() / "lib"));
}

TEST_F(ManifestedFolderTest, FurtherManifestsAreLoadedAndTheExcludedNameIsNot)
{
    WriteRootManifest();
    const std::string extra = product.writeFile("lib/extra.txt", "extra");
    // Entry paths resolve from the manifest's own directory, so "../bin/a.bin" reaches fileA from
    // lib.
    WriteManifest("lib/plugin-manifest.dat", { ManifestRecipe::entry("extra.txt", extra),
                                               ManifestRecipe::entry("../bin/a.bin", fileA) });
    // This file's name ends in "manifest.dat" but it is not loaded as a manifest; had it been, its
    // content would fail construction.
    product.writeFile("cmanifest.dat", "not a manifest at all");
    const ManifestedFolder folder = Load();
    EXPECT_EQ(folder.manifests.size(), 2u);
    // Four files, not three: a.bin is listed by both manifests and is counted twice.
    EXPECT_EQ(folder.manifestedFiles().size(), 4u);
    EXPECT_EQ(folder.unmanifestedFiles.count(product.path() / "cmanifest.dat"), 1u);
    EXPECT_EQ(folder.unmanifestedFiles.count(fs::path(extra)), 0u);
    EXPECT_NO_THROW(folder.verify());

    // The further manifest's entries are verified too.
    product.writeFile("lib/extra.txt", "EXTRA");
    // "EXTRA" has the same length as "extra", so the size check passes and only the digest
    // comparison fails.
    EXPECT_EQ(ErrorText([&] { folder.verify(); }), "Invalid file " + extra);
}

TEST_F(ManifestedFolderTest, ConstructionFailures)
{
    const std::string root = (product.path() / "manifest.dat").string();
    // No manifest anywhere: construction throws before any root check.
    EXPECT_EQ(ErrorText([&] { Load(); }), "ManifestedFolder: no manifest files found in " + product.str());

    WriteManifest("bin/manifest.dat", { ManifestRecipe::entry("a.bin", fileA) });
    // A manifest found only in a subdirectory does not count as the root one.
    EXPECT_EQ(ErrorText([&] { Load(); }), "ManifestedFolder: did not find a root manifest file " + root);

    // A tampered root manifest stops construction with its load error.
    WriteRootManifest();
    std::string text = product.readFile("manifest.dat");
    // Changing the second byte of the signed text breaks the signature, and the load error is
    // wrapped with the root path.
    text[1] = 'B';
    product.writeFile("manifest.dat", text);
    EXPECT_EQ(ErrorText([&] { Load(); }),
              "Error verifying file " + root + ": Found corrupt signature: refusing to load unverified content");

    // A missing folder surfaces as a std::filesystem error rather than a ManifestedFolder message.
    EXPECT_THAT(ErrorText([&] { ManifestedFolder(product.path() / "absent", roots); }), StartsWith("filesystem error"));
}

TEST_F(ManifestedFolderTest, ManifestSizeLimit)
{
    // The signed body is padded with comment lines up to the exact size wanted.
    ManifestRecipe unpaddedRecipe;
    unpaddedRecipe.body = { ManifestRecipe::entry("bin/a.bin", fileA), ManifestRecipe::entry("lib/b.so", fileB) };
    unpaddedRecipe.strong = { ManifestRecipe::Strong{} };
    const std::size_t unpadded = signer.manifest(unpaddedRecipe).size();
    auto padded = [&](std::uintmax_t size) {
        ManifestRecipe recipe = unpaddedRecipe;
        // RSA signatures of one key all have the same length, so the padding decides the size:
        // comment lines of nearly equal length, none longer than a manifest line may be.
        const std::size_t missing = size - unpadded;
        // Ceiling division keeps each padding line at most 60000 bytes, under the manifest line
        // limit; for example 130000 missing bytes give 3 lines of 43334, 43333 and 43333.
        const std::size_t lines = (missing + 59999) / 60000;
        std::string padding;
        for (std::size_t i = 0; i < lines; ++i)
        {
            const std::size_t length = missing / lines + (i < missing % lines ? 1 : 0);
            // length counts the "#" and the line feed, so it holds length - 2 fill characters.
            padding += "#" + std::string(length - 2, 'p') + "\n";
        }
        recipe.body.push_back(ManifestRecipe::raw(padding));
        return recipe;
    };
    const auto texts = signer.manifests({ padded(ManifestedFolder::MaxManifestSize),
                                          padded(ManifestedFolder::MaxManifestSize + 1) });
    ASSERT_EQ(texts[0].size(), ManifestedFolder::MaxManifestSize);
    ASSERT_EQ(texts[1].size(), ManifestedFolder::MaxManifestSize + 1);
    product.writeFile("manifest.dat", texts[0]);
    EXPECT_NO_THROW(Load().verify());
    product.writeFile("manifest.dat", texts[1]);
    // A manifest one byte over MaxManifestSize is skipped rather than rejected, which leaves the
    // folder with no manifest at all.
    EXPECT_EQ(ErrorText([&] { Load(); }), "ManifestedFolder: no manifest files found in " + product.str());
}

TEST_F(ManifestedFolderTest, VerifyReportsMissingAndInvalidFiles)
{
    WriteRootManifest();
    const ManifestedFolder folder = Load();
    // Only warnings logged from here on are captured.
    TestSupport::TarvlibLogCapture log(LogLevel::Warning);

    // One byte too long: the size decides, no digest is compared.
    product.writeFile("bin/a.bin", "program bytes!");
    // The manifest says 13 bytes ("program bytes"), and the file now has 14.
    EXPECT_EQ(ErrorText([&] { folder.verify(); }), "Invalid file " + fileA);
    EXPECT_THAT(log.at(LogLevel::Warning), ElementsAre("Corrupt manifested file " + fileA + ": size is 14, expected 13"));

    // Same size, other bytes: the strongest listed digest is reported.
    product.writeFile("bin/a.bin", "PROGRAM BYTES");
    EXPECT_EQ(ErrorText([&] { folder.verify(); }), "Invalid file " + fileA);
    // Of the digests listed for fileA, the mismatch is reported in sha3-384.
    EXPECT_THAT(log.at(LogLevel::Warning).back(), StartsWith("Corrupt manifested file " + fileA + ": sha3-384 is "));

    product.writeFile("bin/a.bin", "program bytes");
    fs::remove(fileB);
    const std::size_t warnings = log.at(LogLevel::Warning).size();
    EXPECT_EQ(ErrorText([&] { folder.verify(); }), "Missing file " + fileB);
    // A file that is simply absent adds no warning; only the error is thrown.
    EXPECT_EQ(log.at(LogLevel::Warning).size(), warnings); // absent files are not warned about

    if (::geteuid() != 0) // root reads any file
    {
        product.writeFile("lib/b.so", std::string(10000, 'b'));
        ::chmod(fileB.c_str(), 0);
        // An unreadable file is reported as missing too, but with a warning that carries the
        // system's error text.
        EXPECT_EQ(ErrorText([&] { folder.verify(); }), "Missing file " + fileB);
        EXPECT_EQ(log.at(LogLevel::Warning).back(), "Error opening manifested file " + fileB + ": Permission denied");
    }
}

TEST_F(ManifestedFolderTest, LargeFilesAreCheckedInEveryListedDigest)
{
    // Several times the buffers of the digests hashed beside the read.
    std::string large(2'000'000, '\0');
    for (std::size_t i = 0; i < large.size(); ++i)
    {
        // A repeating pattern, i*7 mod 251, so a single changed byte gives a different digest.
        large[i] = static_cast<char>(i * 7 % 251);
    }
    const std::string bigFile = product.writeFile("lib/big.bin", large);
    const std::string sha1Only = product.writeFile("lib/sha1-only.bin", large);
    WriteManifest("manifest.dat", { ManifestRecipe::entry("lib/big.bin", bigFile, { "sha256", "sha3-384", "sha384" }),
                                    ManifestRecipe::entry("lib/sha1-only.bin", sha1Only),
                                    ManifestRecipe::entry("bin/a.bin", fileA),
                                    ManifestRecipe::entry("lib/b.so", fileB) });
    const ManifestedFolder folder = Load();
    EXPECT_NO_THROW(folder.verify());

    TestSupport::TarvlibLogCapture log(LogLevel::Warning);
    // Flipping the last byte's low bit checks that digests cover the whole file up to its end.
    large.back() = static_cast<char>(large.back() ^ 1);
    product.writeFile("lib/big.bin", large);
    EXPECT_EQ(ErrorText([&] { folder.verify(); }), "Invalid file " + bigFile);
    EXPECT_THAT(log.at(LogLevel::Warning).back(), StartsWith("Corrupt manifested file " + bigFile + ": sha3-384 is "));
    // big.bin is restored, so the next failure can only come from sha1-only.bin.
    large.back() = static_cast<char>(large.back() ^ 1);
    product.writeFile("lib/big.bin", large);
    // Same size, other bytes; with no digests named in its entry, the mismatch is reported in
    // sha1.
    product.writeFile("lib/sha1-only.bin", std::string(large.size(), 'x'));
    EXPECT_EQ(ErrorText([&] { folder.verify(); }), "Invalid file " + sha1Only);
    EXPECT_THAT(log.at(LogLevel::Warning).back(), StartsWith("Corrupt manifested file " + sha1Only + ": sha1 is "));
}

TEST_F(ManifestedFolderTest, EntryWithoutSha1NeverPasses)
{
    // Size 13 with an empty digest field: even matching bytes cannot pass.
    WriteManifest("manifest.dat", { ManifestRecipe::raw("\"bin/a.bin\" 13 \n"), ManifestRecipe::entry("lib/b.so", fileB) });
    EXPECT_EQ(ErrorText([&] { Load().verify(); }), "Invalid file " + fileA);
}

TEST_F(ManifestedFolderTest, SymbolicLinkToADirectoryIsNotWalked)
{
    WriteRootManifest();
    // The symlink is recorded as one unmanifested path, and the directory it points to is not
    // entered through it.
    fs::create_directory_symlink(product.path() / "lib", product.path() / "link");
    const ManifestedFolder folder = Load();
    EXPECT_EQ(folder.unmanifestedFiles.count(product.path() / "link"), 1u);
    EXPECT_EQ(folder.unmanifestedFiles.count(product.path() / "link" / "b.so"), 0u);
}

TEST_F(ManifestedFolderTest, ListedFifoDoesNotBlockTheCheck)
{
    const std::string fifo = (product.path() / "bin/pipe").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The FIFO is listed with size 5; verify must return an error instead of blocking on an open
    // with no writer.
    WriteManifest("manifest.dat", { ManifestRecipe::raw("\"bin/pipe\" 5 00\n") });
    EXPECT_EQ(ErrorText([&] { Load().verify(); }), "Invalid file " + fifo);
}
