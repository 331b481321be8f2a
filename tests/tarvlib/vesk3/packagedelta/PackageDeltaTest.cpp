// Package deltas: patches made by Debian's bsdiff, delta zips signed by the test signer, the
// rebuilt package equal to the published one or checked entry by entry.
#include "tarvlib/crypto/Hex.h"
#include "tarvlib/crypto/MultiDigest.h"
#include "tarvlib/vesk3/PackageDelta.h"
#include "tarvlib/vesk3/PackageStore.h"
#include "tarvlib/zip/ZipReader.h"
#include "tarvlib/zip/ZipWriter.h"
#include "tests/support/ErrorText.h"
#include "tests/support/TarvlibLogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "tests/support/signedfile/SignedFileFixture.h"
#include "tests/support/tools/ToolRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tarvlib::vesk3;
using TestSupport::ReadBinaryFile;
using TestSupport::WriteBinaryFile;
namespace fs = std::filesystem;

namespace
{
    // Returns the raw 32-byte digest. HexSha256 hex-encodes it for refs and XML, while zip hash
    // fields and ExpectedEntries take the raw form.
    std::string Sha256(const std::string& content)
    {
        tarvlib::crypto::MultiDigest digest(tarvlib::crypto::Sha256);
        digest.update(content);
        return digest.digest(tarvlib::crypto::Sha256);
    }
    std::string HexSha256(const std::string& content) { return tarvlib::crypto::HexEncode(Sha256(content)); }

    // Fixed 16-byte salts make each entry's AES output repeatable. A rebuild can then match a
    // separately written package byte for byte when the delta's aes-salt attributes carry the same
    // salts.
    std::string Salt(char fill) { return std::string(16, fill); }

    struct Entry
    {
        std::string name;
        std::string content;
        std::string salt;
    };

    // A package as our reproducible writer makes it: LZMA level 9 (or deflate), AES under the
    // package password, SHA-256 in the hash extra field.
    void WritePackage(const fs::path& path, const std::string& password, const std::vector<Entry>& entries,
                      uint16_t method = 14)
    {
        tarvlib::zip::ZipWriter writer(path);
        for (const auto& entry : entries)
        {
            tarvlib::zip::ZipWriter::EntryOptions options;
            options.compressionMethod = method;
            // Method 14 is zip's LZMA method and gets level 9; any other method, here 8 for
            // deflate, gets level 6.
            options.level = method == 14 ? 9 : 6;
            options.password = password;
            options.salt = entry.salt;
            auto output = writer.Entry(entry.name, options, false);
            output.SetHash(23, Sha256(entry.content));
            output.Write(entry.content);
            output.Finish();
        }
        writer.Close();
    }

    std::string Bsdiff(const TestSupport::TempDir& dir, const std::string& from, const std::string& to)
    {
        WriteBinaryFile(dir / "from", from);
        WriteBinaryFile(dir / "to", to);
        // Each call overwrites the from, to and patch files in dir, and the call throws if the
        // bsdiff tool fails.
        TestSupport::RunToolOrThrow("bsdiff " + dir / "from" + " " + dir / "to" + " " + dir / "patch");
        return ReadBinaryFile(dir / "patch");
    }

    std::string Content(std::size_t size, int seed)
    {
        std::string text;
        for (std::size_t i = 0; text.size() < size; ++i)
        {
            text += "line " + std::to_string(i * 7 + seed) + " of the payload\n";
        }
        text.resize(size);
        return text;
    }

    class PackageDeltaTest : public ::testing::Test
    {
    protected:
        TestSupport::TempDir dir{"pkgdelta"};
        fs::path packages = dir.path() / "package";
        PackageRef oldRef;
        PackageRef newRef;
        fs::path oldPath;
        fs::path newPath;
        fs::path deltaPath = dir.path() / "delta.dat";

        std::string oldBinary = Content(300000, 1);
        std::string newBinary;
        std::string unchanged = Content(5000, 2);
        std::string added = Content(777, 3);

        void SetUp() override
        {
            fs::create_directories(packages);
            newBinary = oldBinary;
            // Overwrites 50 bytes at offset 1000 with '#' and appends 1000 more, so the new binary
            // is 301000 bytes and shares most of its bytes with the old one.
            newBinary.replace(1000, 50, std::string(50, '#'));
            newBinary += Content(1000, 9);

            oldRef = Ref("1.0", "aaaa");
            newRef = Ref("1.1", "bbbb");
            oldPath = packages / oldRef.src;
            newPath = packages / newRef.src;
            // Each package is encrypted with its own file name as the password, and the old
            // entries use salts '1' and '2'. Only oldRef is described here; newRef gets its size
            // and hash in Publish.
            WritePackage(oldPath, PackageFilename(oldRef), {{"bin/tool", oldBinary, Salt('1')}, {"etc/conf", unchanged, Salt('2')}});
            Describe(oldRef, oldPath);
        }

        static PackageRef Ref(const std::string& version, const std::string& nonce)
        {
            PackageRef ref;
            ref.name = "tool";
            ref.version = version;
            ref.nonce = nonce;
            // src becomes e.g. "tool_1.0.zip", the file's name under the packages directory.
            ref.src = "tool_" + version + ".zip";
            return ref;
        }

        // Fills size and hex SHA-256 from the file's bytes; Root writes these as the old- and new-
        // attributes.
        static void Describe(PackageRef& ref, const fs::path& path)
        {
            const std::string bytes = ReadBinaryFile(path.string());
            ref.size = bytes.size();
            ref.sha256 = HexSha256(bytes);
        }

        // The published new package: the entries the delta below rebuilds.
        std::vector<Entry> NewEntries() const
        {
            return {{"bin/tool", newBinary, Salt('a')}, {"etc/conf", unchanged, Salt('b')}, {"share/new", added, Salt('c')}};
        }

        void Publish(uint16_t method = 14)
        {
            // The reference package is written outside the packages directory, so only the delta
            // can create a file under newRef.src. Root reads newRef's size and hash, so Publish
            // must run before Root.
            const fs::path published = dir.path() / "published.zip";
            WritePackage(published, PackageFilename(newRef), NewEntries(), method);
            Describe(newRef, published);
        }

        std::string Instructions(const std::string& patchSha = "") const
        {
            // An empty patchSha means the digest of the real new binary; any other value makes the
            // patched entry fail its content check.
            const std::string sha = patchSha.empty() ? HexSha256(newBinary) : patchSha;
            // Patch bin/tool through p/tool.bsdiff, copy etc/conf unchanged and create share/new
            // from n/new, each with the salt NewEntries gives it.
            return "<patch-file new-entry='bin/tool' aes-salt='" + tarvlib::crypto::HexEncode(Salt('a')) +
                   "' old-entry='bin/tool' entry='p/tool.bsdiff' sha256='" + sha + "'/>"
                   "<copy-file new-entry='etc/conf' aes-salt='" + tarvlib::crypto::HexEncode(Salt('b')) +
                   "' old-entry='etc/conf'/>"
                   "<create-file new-entry='share/new' aes-salt='" + tarvlib::crypto::HexEncode(Salt('c')) +
                   "' entry='n/new'/>";
        }

        std::string Root(const std::string& children) const
        {
            return "<package-delta name='tool' new-sha256='" + newRef.sha256 + "' new-size='" +
                   std::to_string(newRef.size) + "' new-version='1.1' old-sha256='" + oldRef.sha256 +
                   "' old-size='" + std::to_string(oldRef.size) + "' old-version='1.0'>" + children +
                   "</package-delta>";
        }

        // A signed delta file whose zip holds delta.xml, the bsdiff patch and the created entry.
        void WriteDelta(const std::string& xml, const std::string& patch = "")
        {
            const fs::path zip = dir.path() / "delta.zip";
            tarvlib::zip::ZipWriter writer(zip);
            const auto add = [&writer](const std::string& name, const std::string& content) {
                auto entry = writer.Entry(name, {}, false);
                entry.SetHash(23, Sha256(content));
                entry.Write(content);
                entry.Finish();
            };
            add("delta.xml", xml);
            // An empty patch argument means the real bsdiff of the old and new binaries. The zip's
            // bytes then become the body of a file signed by the test signer and written to
            // deltaPath.
            add("p/tool.bsdiff", patch.empty() ? Bsdiff(dir, oldBinary, newBinary) : patch);
            add("n/new", added);
            writer.Close();
            TestSupport::SignedFileRecipe recipe;
            recipe.body = ReadBinaryFile(zip.string());
            WriteBinaryFile(deltaPath.string(), TestSupport::MakeSignedFile(recipe));
        }

        void Apply() const
        {
            // The trust store holds the test PKI's "trust-rsa" certificate, so a delta signed by
            // the test signer verifies.
            const auto store = tarvlib::crypto::TrustStore({TestSupport::TestPki::shared().path("trust-rsa")}, 1);
            ApplyPackageDelta(oldRef, oldPath, newRef, newPath, deltaPath, store);
        }

        std::vector<std::string> PackageFiles() const
        {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(packages))
            {
                names.push_back(entry.path().filename().string());
            }
            // Sorting makes the comparisons against expected lists independent of directory order.
            std::sort(names.begin(), names.end());
            return names;
        }
    };
} // namespace

TEST(PackageDeltaName, NamesOldAndNewVersionsAndRefusesUnrelatedRefs)
{
    PackageRef from;
    from.name = "pkg";
    from.version = "1.0";
    from.nonce = "n1";
    PackageRef to = from;
    to.nonce = "n2";
    // The name joins the package name, the old version and nonce, and the new version and nonce,
    // as name_version.nonce_version.nonce.dat.
    EXPECT_EQ(PackageDeltaName(from, to), "pkg_1.0.n1_1.0.n2.dat");

    const std::string prefix = "Internal error: cannot calculate package delta: ";
    PackageRef noNonce = to;
    noNonce.nonce.clear();
    PackageRef other = to;
    other.name = "other";
    // All errors share the prefix. A ref missing its nonce fails on whichever side it is,
    // different names count as unrelated, and identical refs count as the same package.
    EXPECT_EQ(TestSupport::ErrorText([&] { PackageDeltaName(noNonce, to); }), prefix + "'from' missing name/version/nonce");
    EXPECT_EQ(TestSupport::ErrorText([&] { PackageDeltaName(from, noNonce); }), prefix + "'to' missing name/version/nonce");
    EXPECT_EQ(TestSupport::ErrorText([&] { PackageDeltaName(from, other); }), prefix + "unrelated packages");
    EXPECT_EQ(TestSupport::ErrorText([&] { PackageDeltaName(from, from); }), prefix + "same package");
}

TEST_F(PackageDeltaTest, RebuildsThePublishedPackageByteForByte)
{
    Publish();
    WriteDelta(Root(Instructions()));

    Apply();

    // Publish(14) uses the same writer, password and salts as the rebuild, so the output matches
    // byte for byte, and nothing but the old and new packages is left.
    EXPECT_EQ(ReadBinaryFile(newPath.string()), ReadBinaryFile((dir.path() / "published.zip").string()));
    EXPECT_EQ(PackageFiles(), (std::vector<std::string>{oldRef.src, newRef.src}));
    EXPECT_NO_THROW(LoadPackage(newRef, newPath));
}

TEST_F(PackageDeltaTest, DifferentRebuildIsCheckedEntryByEntryAndRecordedInMetadata)
{
    // With deflate in the reference, newRef's size and hash cannot match the LZMA rebuild. The
    // delta is still applied, the mismatch is logged at info level, and the metadata records the
    // rebuilt file's own size and hash.
    Publish(8); // the repository compressed with deflate; the delta rebuilds with LZMA
    WriteDelta(Root(Instructions()));
    TestSupport::TarvlibLogCapture log;

    Apply();

    EXPECT_TRUE(log.contains(tarvlib::logging::LogLevel::Info, "Delta-generated package doesn't match package-ref size/hash"));
    const std::string rebuilt = ReadBinaryFile(newPath.string());
    const PackageMetadata recorded = ReadPackageMetadata(PackageMetadataPath(newPath));
    EXPECT_EQ(recorded.size, rebuilt.size());
    EXPECT_EQ(recorded.sha256, HexSha256(rebuilt));
    auto reader = LoadPackage(newRef, newPath);
    // Each rebuilt entry must still hold the content it was published with.
    for (const auto& entry : NewEntries())
    {
        auto opened = reader.Entry(entry.name, false);
        EXPECT_EQ(tarvlib::zip::ReadEntry(opened), entry.content) << entry.name;
        opened.Close();
    }
}

TEST_F(PackageDeltaTest, FailuresLeaveNothingUnderThePackageName)
{
    Publish(8);
    struct Case
    {
        std::string what;
        std::string xml;
        std::string error;
        std::string patch;
    };
    const std::string wrongSha(64, '0');
    std::string hugePatch = Bsdiff(dir, oldBinary, newBinary);
    // Announce a 2 GiB new file in the header (bytes 24..31, sign-magnitude little-endian).
    hugePatch.replace(24, 8, std::string("\x00\x00\x00\x80\x00\x00\x00\x00", 8));
    // "other package" replaces the 11 characters of name='tool', "duplicate entry" adds
    // share//new, which counts as the same entry as share/new, and "odd salt" gives a
    // three-character hex salt.
    const std::vector<Case> cases = {
        {"other root", "<delta/>", "Malformed delta: root element is not <package-delta>", ""},
        {"not XML", "<package-delta", "Cannot parse delta XML: ", ""},
        {"other package", Root("").replace(Root("").find("name='tool'"), 11, "name='tolo'"),
         "package delta was not built for this package", ""},
        {"unknown instruction", Root("<move-file new-entry='x' aes-salt='" + tarvlib::crypto::HexEncode(Salt('x')) + "'/>"),
         "unrecognized delta instruction 'move-file': cannot apply delta", ""},
        {"duplicate entry",
         Root(Instructions() + "<create-file new-entry='share//new' aes-salt='" + tarvlib::crypto::HexEncode(Salt('d')) +
              "' entry='n/new'/>"),
         "Duplicate entry applying delta: share//new", ""},
        {"odd salt", Root("<copy-file new-entry='x' aes-salt='abc' old-entry='etc/conf'/>"),
         "Odd number of characters in a hex string", ""},
        {"patched content differs from its digest", Root(Instructions(wrongSha)), "VerifyPackageContentHash: Hash mismatch", ""},
        {"patch announcing more than an entry may hold", Root(Instructions()), "exceeds the expected", hugePatch},
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.what);
        WriteDelta(testCase.xml, testCase.patch);
        EXPECT_THAT(TestSupport::ErrorText([this] { Apply(); }), ::testing::HasSubstr(testCase.error));
        // Whatever step fails, the packages directory holds only the old package, with no new file
        // and no temporary one.
        EXPECT_EQ(PackageFiles(), std::vector<std::string>{oldRef.src});
    }
}

TEST_F(PackageDeltaTest, DeltaWithoutAValidSignatureIsNotApplied)
{
    Publish();
    WriteDelta(Root(Instructions()));
    std::string file = ReadBinaryFile(deltaPath.string());
    // Flipping one bit at byte 200 of the signed file makes Apply throw, and nothing is left under
    // the new name.
    file[200] = static_cast<char>(file[200] ^ 1);
    WriteBinaryFile(deltaPath.string(), file);

    EXPECT_THROW(Apply(), std::runtime_error);
    EXPECT_EQ(PackageFiles(), std::vector<std::string>{oldRef.src});
}

TEST_F(PackageDeltaTest, UnverifiedVariantReadsTheZipInsideTheDeltaFile)
{
    Publish();
    WriteDelta(Root(Instructions()));
    // Reads the zip inside the delta file without a trust store and still rebuilds the published
    // package; passing oldRef as both old and new throws logic_error.
    ApplyPackageDeltaZip(oldRef, oldPath, newRef, newPath, deltaPath);
    EXPECT_EQ(ReadBinaryFile(newPath.string()), ReadBinaryFile((dir.path() / "published.zip").string()));
    EXPECT_THROW(ApplyPackageDeltaZip(oldRef, oldPath, oldRef, newPath, deltaPath), std::logic_error);
}

TEST_F(PackageDeltaTest, VerifyAppliedDeltaRefusesEveryMismatch)
{
    const fs::path zip = dir.path() / "check.zip";
    WritePackage(zip, "pw", {{"a", "alpha", Salt('1')}, {"b", "beta", Salt('2')}});
    const auto table = [] {
        return ExpectedEntries{{"a", {5, Sha256("alpha")}}, {"b", {4, Sha256("beta")}}};
    };
    ExpectedEntries complete = table();
    // VerifyAppliedDelta removes each matched row, so a complete table ends empty.
    EXPECT_NO_THROW(VerifyAppliedDelta(zip, "pw", complete));
    EXPECT_TRUE(complete.empty());

    ExpectedEntries missingRow = table();
    missingRow.erase("b");
    // A package entry with no row is reported by name, while a row with no entry is reported
    // without its name.
    EXPECT_EQ(TestSupport::ErrorText([&] { VerifyAppliedDelta(zip, "pw", missingRow); }),
              "VerifyAppliedDelta: Unexpected item in package: b");
    ExpectedEntries extraRow = table();
    extraRow["c"] = {1, Sha256("c")};
    EXPECT_EQ(TestSupport::ErrorText([&] { VerifyAppliedDelta(zip, "pw", extraRow); }),
              "VerifyAppliedDelta: Expected item(s) missing from package");

    // An entry whose hash field disagrees with its content.
    const fs::path lying = dir.path() / "lying.zip";
    {
        tarvlib::zip::ZipWriter writer(lying);
        auto entry = writer.Entry("a", {}, false);
        // The hash field claims the digest of "alpha" while the content is "ALPHA", so the content
        // check fails and reports the expected hex digest. nullopt reads the entry without a
        // password.
        entry.SetHash(23, Sha256("alpha"));
        entry.Write("ALPHA");
        entry.Finish();
        writer.Close();
    }
    ExpectedEntries one{{"a", {5, Sha256("alpha")}}};
    EXPECT_THAT(TestSupport::ErrorText([&] { VerifyAppliedDelta(lying, std::nullopt, one); }),
                ::testing::StartsWith("VerifyPackageContentHash: Hash mismatch. Expected: " + HexSha256("alpha")));

    const fs::path withDirectory = dir.path() / "dir.zip";
    // Python's zipfile writes a directory entry "d/", which VerifyAppliedDelta refuses even with
    // an empty table.
    TestSupport::RunToolOrThrow("/usr/bin/python3 -c \"import zipfile; z = zipfile.ZipFile('" + withDirectory.string() +
                                "', 'w'); z.writestr('d/', ''); z.close()\"");
    ExpectedEntries none;
    EXPECT_EQ(TestSupport::ErrorText([&] { VerifyAppliedDelta(withDirectory, std::nullopt, none); }),
              "VerifyAppliedDelta: Unexpected directory entry in package");
}
