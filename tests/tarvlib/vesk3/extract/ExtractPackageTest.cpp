// Extraction of package zips into a target directory: hostile archives made by Python's
// zipfile and Info-ZIP's zip, links planted in the target, the up-to-date test and the prune.
#include "tarvlib/crypto/MultiDigest.h"
#include "tarvlib/vesk3/Extraction.h"
#include "tarvlib/zip/ZipReader.h"
#include "tarvlib/zip/ZipWriter.h"
#include "tests/support/TarvlibLogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/tarvlib/vesk3/FilesBelow.h"
#include "tests/support/tools/ToolRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace tarvlib::vesk3;
using tarvlib::logging::LogLevel;
using TestSupport::RunToolOrThrow;
using TestSupport::ShellQuote;
namespace fs = std::filesystem;
using Vesk3Test::FilesBelow;

namespace
{
    // Accepts every entry and leaves the out-parameter path as it is, so the tests that use it see
    // only ExtractPackage's own refusals and skips.
    const ExtractFilter keepAll = [](const fs::path&, fs::path&) { return true; };

    // The src "pkg_1.zip" is the name that refusal messages and log lines quote; decodePath is the
    // directory under the target that entries land in, "pkg" unless a test passes another.
    PackageRef Ref(const std::string& decodePath = "pkg")
    {
        PackageRef ref;
        ref.src = "pkg_1.zip";
        ref.decodePath = decodePath;
        return ref;
    }

    // Returns the digest as MultiDigest::digest gives it (not hexDigest), which is the form passed
    // to SetHash below.
    std::string Sha256(const std::string& content)
    {
        tarvlib::crypto::MultiDigest digest(tarvlib::crypto::Sha256);
        digest.update(content);
        return digest.digest(tarvlib::crypto::Sha256);
    }

    // Entries written by our zip writer with their SHA-256 in the hash extra field (or not).
    void WriteZip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries, bool withHash = true)
    {
        tarvlib::zip::ZipWriter writer(path);
        for (const auto& [name, content] : entries)
        {
            tarvlib::zip::ZipWriter::EntryOptions options;
            // In the zip format, method 8 is deflate, here at level 6.
            options.compressionMethod = 8;
            options.level = 6;
            auto entry = writer.Entry(name, options, false);
            if (withHash)
            {
                // The recorded hash is what lets ExtractPackage find an existing file up to date;
                // without it the entry is written on each run, as
                // EntriesWithoutHashAreRewrittenEveryTime checks.
                entry.SetHash(23, Sha256(content));
            }
            entry.Write(content);
            entry.Finish();
        }
        writer.Close();
    }

    // Runs a Python zipfile script with `zip` bound to ZipFile(path, "w").
    void PythonZip(const fs::path& path, const std::string& body)
    {
        // The script opens the archive named by sys.argv[1], runs body and closes it, so each
        // statement in body must end in a newline.
        const std::string script = "import sys, zipfile\nzip = zipfile.ZipFile(sys.argv[1], 'w')\n" + body + "zip.close()\n";
        // Script and path are shell-quoted separately because RunToolOrThrow takes one command
        // line.
        RunToolOrThrow("/usr/bin/python3 -c " + ShellQuote(script) + " " + ShellQuote(path.string()));
    }

    // Opens a fresh ZipReader on each call, so a test can extract the same archive twice;
    // `extracted` receives the normalised keys of the files written or found up to date.
    void Extract(const fs::path& zip, const fs::path& target, std::set<fs::path>& extracted, const PackageRef& ref = Ref())
    {
        tarvlib::zip::ZipReader reader(zip);
        ExtractPackage(ref, reader, target, extracted, keepAll);
    }

    // target and outside are siblings in one temporary directory, so an entry that escapes the
    // target lands in outside or directly in dir.path(), where the checks look.
    class ExtractPackageTest : public ::testing::Test
    {
    protected:
        TestSupport::TempDir dir{"extract"};
        fs::path target = dir.path() / "target";
        fs::path outside = dir.path() / "outside";
        fs::path zip = dir.path() / "pkg.zip";
        // Shared by every extraction in a test unless the test passes its own set.
        std::set<fs::path> extracted;

        void SetUp() override
        {
            fs::create_directories(target);
            fs::create_directories(outside);
        }
    };
} // namespace

// Each archive holds a harmless entry "first" before the hostile one. The whole package must be
// refused with an error naming it, and nothing may be written outside the target.
TEST_F(ExtractPackageTest, HostileEntriesRefuseThePackageAndWriteNothingOutside)
{
    struct Case
    {
        std::string what;
        std::string body;
        std::string decodePath;
    };
    // The file type sits in the high 16 bits of external_attr and is read as a Unix mode when
    // create_system is 3. With decodePath "pkg", "../../outside/x" climbs out of target/pkg and
    // then out of target into outside.
    const std::vector<Case> cases = {
        {"dot-dot name", "zip.writestr('../x', 'evil')\n", "."},
        {"dot-dot inside name", "zip.writestr('a/../../x', 'evil')\n", "."},
        {"dot-dot under decode path", "zip.writestr('../../outside/x', 'evil')\n", "pkg"},
        {"absolute name", "zip.writestr('" + (outside / "x").string() + "', 'evil')\n", "."},
        {"symbolic link",
         "i = zipfile.ZipInfo('x'); i.create_system = 3; i.external_attr = 0o120777 << 16\n"
         "zip.writestr(i, '" + (outside / "x").string() + "')\n", "."},
        {"character device",
         "i = zipfile.ZipInfo('x'); i.create_system = 3; i.external_attr = 0o020644 << 16\n"
         "zip.writestr(i, '')\n", "."},
        {"fifo",
         "i = zipfile.ZipInfo('x'); i.create_system = 3; i.external_attr = 0o010644 << 16\n"
         "zip.writestr(i, '')\n", "."},
    };
    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.what);
        // The zip file is rewritten for each case, while target and extracted carry over between
        // cases.
        fs::remove(zip);
        PythonZip(zip, "zip.writestr('first', 'fine')\n" + testCase.body);
        tarvlib::zip::ZipReader reader(zip);
        try
        {
            ExtractPackage(Ref(testCase.decodePath), reader, target, extracted, keepAll);
            ADD_FAILURE() << "not refused";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_THAT(e.what(), ::testing::HasSubstr("refusing entry"));
            EXPECT_THAT(e.what(), ::testing::HasSubstr("pkg_1.zip"));
        }
        EXPECT_TRUE(fs::is_empty(outside));
        // With decode path ".", "../x" would land here, beside target and outside.
        EXPECT_FALSE(fs::exists(dir.path() / "x"));
    }
}

TEST_F(ExtractPackageTest, SymbolicLinkStoredByInfoZipIsRefused)
{
    const fs::path source = dir.path() / "src";
    fs::create_directories(source);
    fs::create_symlink(outside / "victim", source / "link");
    // zip -y stores the link itself rather than the file it points to; running it in the source
    // directory names the entry just "link".
    RunToolOrThrow("cd " + ShellQuote(source.string()) + " && zip -q -y " + ShellQuote(zip.string()) + " link");

    tarvlib::zip::ZipReader reader(zip);
    EXPECT_THROW(ExtractPackage(Ref("."), reader, target, extracted, keepAll), std::runtime_error);
    // The target is still empty, so the link entry was refused before anything was created for it.
    EXPECT_TRUE(fs::is_empty(target));
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(ExtractPackageTest, LinkPlantedAsParentDirectoryIsNotFollowed)
{
    // target/pkg is the decode directory, so writing lib/x.so through the link would create
    // outside/lib/x.so.
    fs::create_symlink(outside, target / "pkg");
    WriteZip(zip, {{"lib/x.so", "payload"}});

    // The error here is std::system_error, not the runtime_error thrown for a refused entry.
    EXPECT_THROW(Extract(zip, target, extracted), std::system_error);
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(ExtractPackageTest, LinkPlantedAtTheFileNameIsReplacedNotFollowed)
{
    TestSupport::WriteBinaryFile((outside / "victim").string(), "original");
    fs::create_directories(target / "pkg");
    // A link already sits where entry x will be written, pointing at a file outside the target.
    fs::create_symlink(outside / "victim", target / "pkg" / "x");
    WriteZip(zip, {{"x", "payload"}});

    Extract(zip, target, extracted);

    EXPECT_EQ(TestSupport::ReadBinaryFile((outside / "victim").string()), "original");
    // The link was replaced by a regular file, and the victim it pointed to kept its bytes.
    EXPECT_FALSE(fs::is_symlink(target / "pkg" / "x"));
    EXPECT_EQ(TestSupport::ReadBinaryFile((target / "pkg" / "x").string()), "payload");
}

TEST_F(ExtractPackageTest, EntryDeliveringMoreThanItsRecordedSizeIsRefused)
{
    // Records that claim 4 bytes for data of 4096, with the CRC of all 4096: only the size
    // can stop it. The zip layer ends the entry with a data error before the excess reaches
    // the file, and the old file stays.
    fs::create_directories(target / "pkg");
    TestSupport::WriteBinaryFile((target / "pkg/big").string(), "old");
    for (const std::string method : {"ZIP_STORED", "ZIP_DEFLATED", "ZIP_LZMA"})
    {
        SCOPED_TRACE(method);
        fs::remove(zip);
        PythonZip(zip, "zip.writestr(zipfile.ZipInfo('big'), 'A' * 4096, zipfile." + method + ")\n");
        std::string bytes = TestSupport::ReadBinaryFile(zip.string());
        // Offset 22 is the uncompressed-size field of the local header, which starts the file, and
        // 24 bytes past the central-directory signature is the same field of the central record;
        // both become 4.
        for (const std::size_t offset : {std::size_t{22}, bytes.rfind("PK\x01\x02") + 24})
        {
            bytes.replace(offset, 4, std::string("\x04\0\0\0", 4));
        }
        TestSupport::WriteBinaryFile(zip.string(), bytes);

        try
        {
            Extract(zip, target, extracted);
            ADD_FAILURE() << "not refused";
        }
        catch (const std::system_error& e)
        {
            EXPECT_EQ(e.code(), std::error_code(-3, tarvlib::zip::ZipErrorCategory()));
            // Both the zip error category and the message prefix of the extraction's error are
            // checked.
            EXPECT_THAT(e.what(), ::testing::StartsWith("tarvlib::vesk3::extract_package_to: error extracting from zip file"));
        }
        // Only the old file remains below the target, so no partial or temporary copy was left
        // behind.
        EXPECT_EQ(FilesBelow(target), std::vector<std::string>{"pkg/big"});
        EXPECT_EQ(TestSupport::ReadBinaryFile((target / "pkg/big").string()), "old");
    }
}

TEST_F(ExtractPackageTest, WritesUnderTheDecodePathAndSkipsDirectoryEntries)
{
    // "bin/" and "empty/" are directory entries; the Info lines checked below follow this archive
    // order.
    PythonZip(zip,
              "zip.writestr('bin/', '')\n"
              "zip.writestr('empty/', '')\n"
              "zip.writestr('bin/tool', 'tool')\n"
              "zip.writestr('README', 'read me')\n");
    TestSupport::TarvlibLogCapture log;

    Extract(zip, target, extracted, Ref("product"));

    EXPECT_EQ(FilesBelow(target), (std::vector<std::string>{"product/README", "product/bin/tool"}));
    // Directories are made only as parents of files, so the directory entry "empty/" leaves
    // nothing behind.
    EXPECT_FALSE(fs::exists(target / "product" / "empty"));
    // Only files are recorded, each keyed by NormalisePathKey of its full path.
    EXPECT_EQ(extracted, (std::set<fs::path>{NormalisePathKey(target / "product/README"),
                                             NormalisePathKey(target / "product/bin/tool")}));
    // One line for the package, then one per file written, in archive order.
    EXPECT_EQ(log.at(LogLevel::Info),
              (std::vector<std::string>{"Extracting package pkg_1.zip", "Decoding " + (target / "product/bin/tool").string(),
                                        "Decoding " + (target / "product/README").string()}));
}

TEST_F(ExtractPackageTest, FilterAndDecodePathOutsideTheTargetSkipEntriesWithAWarning)
{
    WriteZip(zip, {{"a", "1"}, {"b", "2"}});
    TestSupport::TarvlibLogCapture log;
    tarvlib::zip::ZipReader reader(zip);
    // "../up" places every entry outside the target, so each one is skipped with the same
    // "filtered out" warning the filter gives, quoting the name and decodePath/name.
    ExtractPackage(Ref("../up"), reader, target, extracted, keepAll);

    tarvlib::zip::ZipReader again(zip);
    // This filter drops only "a", so b is written under p.
    ExtractPackage(Ref("p"), again, target, extracted, [](const fs::path& name, fs::path&) { return name != "a"; });

    EXPECT_EQ(FilesBelow(target), std::vector<std::string>{"p/b"});
    EXPECT_FALSE(fs::exists(dir.path() / "up"));
    EXPECT_EQ(log.at(LogLevel::Warning),
              (std::vector<std::string>{"NOT extracting a (../up/a): filtered out", "NOT extracting b (../up/b): filtered out",
                                        "NOT extracting a (p/a): filtered out"}));
}

TEST_F(ExtractPackageTest, UpToDateFilesAreHashedNotRewritten)
{
    // Three cases: same content; same size but other content ("old content" and "new content" are
    // both 11 bytes); and another size (10 bytes against 5).
    WriteZip(zip, {{"same", "same content"}, {"changed", "new content"}, {"resized", "sized"}});
    fs::create_directories(target / "pkg");
    TestSupport::WriteBinaryFile((target / "pkg/same").string(), "same content");
    TestSupport::WriteBinaryFile((target / "pkg/changed").string(), "old content");
    TestSupport::WriteBinaryFile((target / "pkg/resized").string(), "other size");
    const auto sameTime = fs::last_write_time(target / "pkg/same");
    TestSupport::TarvlibLogCapture log;

    Extract(zip, target, extracted);

    // The unchanged modification time shows the up-to-date file was only hashed, not rewritten.
    EXPECT_EQ(fs::last_write_time(target / "pkg/same"), sameTime);
    EXPECT_EQ(TestSupport::ReadBinaryFile((target / "pkg/changed").string()), "new content");
    EXPECT_EQ(TestSupport::ReadBinaryFile((target / "pkg/resized").string()), "sized");
    EXPECT_TRUE(log.contains(LogLevel::Debug, "pkg_1.zip: " + (target / "pkg/same").string() + ": up to date"));
    // Files found up to date count as extracted as well, so a later prune keeps them.
    EXPECT_EQ(extracted.size(), 3u);

    // A second run finds everything up to date and announces nothing.
    TestSupport::TarvlibLogCapture second;
    Extract(zip, target, extracted);
    // Not even the "Extracting package" line appears when no file needs writing.
    EXPECT_TRUE(second.at(LogLevel::Info).empty());
}

TEST_F(ExtractPackageTest, EntriesWithoutHashAreRewrittenEveryTime)
{
    WriteZip(zip, {{"x", "content"}}, false);
    Extract(zip, target, extracted);
    TestSupport::TarvlibLogCapture log;
    Extract(zip, target, extracted);
    // With no hash to compare, the second run decodes x again although its content is unchanged.
    EXPECT_TRUE(log.contains(LogLevel::Info, "Decoding " + (target / "pkg/x").string()));
}

TEST_F(ExtractPackageTest, FailedWriteLeavesTheOldFileAndNoTemporaryFile)
{
    PythonZip(zip, "zip.writestr('x', 'fresh')\n");
    fs::create_directories(target / "pkg");
    TestSupport::WriteBinaryFile((target / "pkg/x").string(), "old");
    // Corrupt the stored data so that its CRC fails at the end of the read.
    std::string bytes = TestSupport::ReadBinaryFile(zip.string());
    // Python's default stored method keeps the bytes as written, so "fresh" appears verbatim;
    // changing one letter makes the CRC check fail once the data has been read.
    bytes[bytes.find("fresh")] = 'F';
    TestSupport::WriteBinaryFile(zip.string(), bytes);

    EXPECT_THROW(Extract(zip, target, extracted), std::system_error);
    // The old file is still the only file, so the partly written copy was removed.
    EXPECT_EQ(FilesBelow(target), std::vector<std::string>{"pkg/x"});
    EXPECT_EQ(TestSupport::ReadBinaryFile((target / "pkg/x").string()), "old");
}

TEST(NormalisePathKey, IgnoresDotsAndSeparatorsButKeepsEveryByte)
{
    // Only "." components and doubled or trailing separators go; ".." stays, letter case stays,
    // and a byte that is not valid UTF-8 is kept.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a/./b", "a/b"}, {"a//b/", "a/b"}, {"Readme", "Readme"}, {"/t/x/../y", "/t/x/../y"}, {"./", ""},
        {"bad\xff", "bad\xff"},
    };
    for (const auto& [path, key] : cases)
    {
        EXPECT_EQ(NormalisePathKey(path).native(), key) << path;
    }
}

TEST_F(ExtractPackageTest, FileRenamedOnlyInCaseIsPrunedAfterTheNewRelease)
{
    // Release 1 wrote Data.bin; release 2 writes data.bin. Two files on this file system:
    // the old one must go, or the product's manifest check refuses it on every later run.
    WriteZip(zip, {{"Data.bin", "release 1"}, {"README", "r"}});
    Extract(zip, target, extracted);
    // The second release is its own archive, extracted with the same package ref and decode path
    // "pkg".
    const fs::path second = dir.path() / "pkg-2.zip";
    WriteZip(second, {{"data.bin", "release 2"}, {"README", "r"}});
    // Only the keys of the second release count for the prune.
    std::set<fs::path> keys;
    Extract(second, target, keys);

    // Data.bin is not among the keys, so it goes; data.bin and README are kept.
    PruneUnextractedFiles(target, keys);

    EXPECT_EQ(FilesBelow(target), (std::vector<std::string>{"pkg/README", "pkg/data.bin"}));
    EXPECT_EQ(TestSupport::ReadBinaryFile((target / "pkg/data.bin").string()), "release 2");
}

TEST_F(ExtractPackageTest, DecodePathClimbingBackIntoTheTargetIsNormalised)
{
    struct Case
    {
        std::string decodePath;
        std::vector<std::string> files; // below the target afterwards
    };
    // Decode paths are resolved lexically: "a/../b" writes to b/x and "a/.." to the target itself,
    // and no directory a is made along the way.
    const std::vector<Case> cases = {
        {"a/../b", {"b/x"}},
        {"a/b/../../c/./d", {"c/d/x"}},
        {"a/..", {"x"}},
        {"a/../../up", {}}, // leads out: skipped with the warning
    };
    WriteZip(zip, {{"x", "content"}});
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.decodePath);
        // Each case starts from an empty target, so FilesBelow sees only that case's files.
        fs::remove_all(target);
        fs::create_directories(target);
        std::set<fs::path> keys;
        TestSupport::TarvlibLogCapture log;

        Extract(zip, target, keys, Ref(c.decodePath));

        EXPECT_EQ(FilesBelow(target), c.files);
        EXPECT_FALSE(fs::exists(target / "a"));
        EXPECT_FALSE(fs::exists(dir.path() / "up"));
        if (c.files.empty())
        {
            // The warning quotes the decode path as given, not as resolved.
            EXPECT_EQ(log.at(LogLevel::Warning), std::vector<std::string>{"NOT extracting x (a/../../up/x): filtered out"});
            continue;
        }
        // The key is that of the file as it lies on disk, so the prune keeps it.
        EXPECT_EQ(keys, std::set<fs::path>{NormalisePathKey(target / c.files.front())});
        // Pruning with these keys leaves the file in place.
        PruneUnextractedFiles(target, keys);
        EXPECT_EQ(FilesBelow(target), c.files);
    }
}

TEST_F(ExtractPackageTest, PruneRemovesWhatWasNotExtractedAndKeepsTheTarget)
{
    WriteZip(zip, {{"README", "r"}, {"keep/a", "a"}});
    Extract(zip, target, extracted, Ref("p"));
    // Stray files: Readme.txt next to README, and a nested old/deep tree.
    dir.writeFile("target/p/Readme.txt", "stray");
    dir.writeFile("target/old/deep/file", "stray");
    TestSupport::WriteBinaryFile((outside / "victim").string(), "keep me");
    // A directory link and a file link into outside; the prune must not touch what they point to,
    // and the victim keeps its content.
    fs::create_symlink(outside, target / "dirlink");
    fs::create_symlink(outside / "victim", target / "p" / "filelink");
    TestSupport::TarvlibLogCapture log;

    PruneUnextractedFiles(target, extracted);

    EXPECT_EQ(FilesBelow(target), (std::vector<std::string>{"p/README", "p/keep/a"}));
    EXPECT_EQ(TestSupport::ReadBinaryFile((outside / "victim").string()), "keep me");
    // Directories left empty are purged too, and the log line ends in a backslash.
    EXPECT_TRUE(log.contains(LogLevel::Info, "Purging dir " + (target / "old/deep").string() + "\\"));

    // With no keys everything below the target goes, but the target directory itself remains.
    PruneUnextractedFiles(target, {});
    EXPECT_TRUE(fs::is_directory(target));
    EXPECT_TRUE(fs::is_empty(target));
}
