// Usage: zip_benchmark [zip MiB = 200] [patch MiB = 50] [repeats = 1]   (0 MiB skips a part)
//
// 1. Extraction of an AES-256 + LZMA zip (made by 7zz from generated data) with our reader,
//    beside `7zz x -mmt1`; bsdtar cannot decode LZMA inside WinZip AES, so it is timed with us
//    and 7zz on the same data as a plain LZMA zip.
// 2. Applying a bsdiff patch (made by Debian's bsdiff) to a generated file with our bspatch,
//    beside Debian's bspatch.
// Every run writes its output files; the best of the repeats is reported, with the ratio
// peer time / our time (above 1: we are faster).
#include "benchmarks/support/BenchmarkSupport.h"
#include "tarvlib/delta/BsdiffPatchPlugin.h"
#include "tarvlib/zip/ZipReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Benchmarks::BestSeconds;
using Benchmarks::GenerateData;

namespace
{
    // Used both when the archive is made and when it is extracted, so our reader and the other
    // tool decrypt the same AES archive.
    constexpr const char* PASSWORD = "bench-Pw-2026";
    // Sizes come in on the command line in MiB. For example, 200 becomes 209715200 bytes.
    constexpr std::size_t MIB = 1024 * 1024;

    // Any non-zero status from the shell throws. The exception ends the whole benchmark through
    // main's catch, which returns 1.
    void Run(const std::string& command)
    {
        if (std::system(command.c_str()) != 0)
        {
            throw std::runtime_error("command failed: " + command);
        }
    }

    bool Succeeds(const std::string& command)
    {
        // Output is thrown away and a failure is only reported back, because the command is a
        // probe that is expected to fail.
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }


    void WriteFile(const fs::path& path, const std::string& content)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out)
        {
            throw std::runtime_error("cannot write " + path.string());
        }
    }

    // The buffer is sized from file_size first, so a read that comes up short sets the stream's
    // fail state and throws.
    std::string ReadFile(const fs::path& path)
    {
        std::string content(fs::file_size(path), '\0');
        std::ifstream in(path, std::ios::binary);
        in.read(content.data(), static_cast<std::streamsize>(content.size()));
        if (!in)
        {
            throw std::runtime_error("cannot read " + path.string());
        }
        return content;
    }

    // Extracts every file entry with our reader, streaming 64 KiB reads into the output files.
    void ExtractWithOurReader(const fs::path& archive, const fs::path& target, const char* password)
    {
        // A null password opens the archive as unencrypted.
        tarvlib::zip::ZipReader reader(archive, password ? std::optional<std::string>(password) : std::nullopt);
        std::vector<char> buffer(65536);
        if (!reader.GotoFirstEntry())
        {
            return;
        }
        do
        {
            const tarvlib::zip::mz_zip_file info = reader.CurrentFileInfo();
            const fs::path path = target / std::string(info.filename, info.filename_size);
            // A trailing '/' marks a directory entry. continue in a do-while jumps to the
            // condition, so GotoNextEntry still runs.
            if (path.string().back() == '/')
            {
                fs::create_directories(path);
                continue;
            }
            fs::create_directories(path.parent_path());
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
            {
                throw std::runtime_error("cannot create " + path.string());
            }
            tarvlib::zip::ZipEntry entry = reader.OpenCurrentEntry(false);
            int32_t got = 0;
            // The loop ends at 0 (end of entry) or at a negative value (error). got keeps that
            // last value, which the check below reads.
            while ((got = entry.Read(buffer.data(), static_cast<uint32_t>(buffer.size()))) > 0)
            {
                // A short write counts as a failed extraction, just like a read error.
                if (::write(fd, buffer.data(), static_cast<std::size_t>(got)) != got)
                {
                    got = -1;
                    break;
                }
            }
            // The entry and the descriptor are closed before any throw, so neither is left open on
            // failure.
            entry.Close();
            ::close(fd);
            if (got < 0)
            {
                throw std::runtime_error("extraction failed for " + path.string());
            }
        } while (reader.GotoNextEntry());
    }

    void Report(const std::string& what, double ours, const std::string& peer, double theirs)
    {
        // For example, ours 2.0 s and the peer 3.0 s print a ratio of 1.50.
        std::printf("%-34s ours %8.3f s   %-14s %8.3f s   ratio %.2f\n", what.c_str(), ours, peer.c_str(), theirs,
                    theirs / ours);
    }

    class TempDirectory
    {
    public:
        // mkdtemp replaces the XXXXXX in place, which is why it is given the string's own writable
        // buffer.
        TempDirectory()
        {
            std::string pattern = (fs::temp_directory_path() / "zip-benchmark.XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr)
            {
                throw std::runtime_error("mkdtemp failed");
            }
            path_ = pattern;
        }
        ~TempDirectory()
        {
            // The error_code overload cannot throw, so a failed removal never escapes the
            // destructor.
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
        const fs::path& path() const { return path_; }

    private:
        fs::path path_;
    };

    void BenchmarkExtraction(const fs::path& work, std::size_t zipBytes, int repeats)
    {
        const fs::path source = work / "source";
        // Each part holds zipBytes / 8 bytes, with the remainder dropped. For example, 200 MiB
        // gives eight 25 MiB parts with seeds 100 to 107.
        const int files = 8;
        fs::create_directories(source);
        for (int i = 0; i < files; ++i)
        {
            WriteFile(source / ("part" + std::to_string(i) + ".bin"), GenerateData(zipBytes / files, 100U + i));
        }
        const fs::path aes = work / "aes-lzma.zip";
        const fs::path lzma = work / "lzma.zip";
        std::printf("making %zu MiB archives with 7zz...\n", zipBytes / MIB);
        std::fflush(stdout);
        // Archiving "." from inside the source directory stores bare names, so extraction gives
        // out/partN.bin, which is what the check below compares.
        Run("cd '" + source.string() + "' && 7zz a -tzip -mm=LZMA -mx5 -mem=AES256 -p" + PASSWORD + " '" +
            aes.string() + "' . >/dev/null");
        Run("cd '" + source.string() + "' && 7zz a -tzip -mm=LZMA -mx5 '" + lzma.string() + "' . >/dev/null");

        const fs::path out = work / "out";
        // Runs before every repeat, so each run writes into an empty output directory.
        auto clean = [&] { fs::remove_all(out); fs::create_directories(out); };
        const double oursAes = BestSeconds(repeats, clean, [&] { ExtractWithOurReader(aes, out, PASSWORD); });
        for (int i = 0; i < files; ++i)
        {
            const std::string name = "part" + std::to_string(i) + ".bin";
            // Only our AES extraction is checked, byte for byte against every source part.
            if (ReadFile(out / name) != ReadFile(source / name))
            {
                throw std::runtime_error("our extraction differs for " + name);
            }
        }
        const double sevenAes = BestSeconds(repeats, clean, [&] {
            Run("7zz x -mmt1 -y -p" + std::string(PASSWORD) + " -o'" + out.string() + "' '" + aes.string() + "' >/dev/null");
        });
        Report("AES-256 + LZMA extraction", oursAes, "7zz x -mmt1", sevenAes);
        // The bsdtar probe is not timed. It starts from an empty directory, and a failure prints a
        // note instead of throwing.
        clean();
        if (!Succeeds("cd '" + out.string() + "' && bsdtar --passphrase " + PASSWORD + " -xf '" + aes.string() + "'"))
        {
            std::printf("%-34s bsdtar cannot decode LZMA inside WinZip AES (libarchive); see the LZMA line\n", "");
        }

        const double oursLzma = BestSeconds(repeats, clean, [&] { ExtractWithOurReader(lzma, out, nullptr); });
        const double sevenLzma = BestSeconds(repeats, clean, [&] {
            Run("7zz x -mmt1 -y -o'" + out.string() + "' '" + lzma.string() + "' >/dev/null");
        });
        const double bsdtarLzma = BestSeconds(repeats, clean, [&] {
            Run("cd '" + out.string() + "' && bsdtar -xf '" + lzma.string() + "'");
        });
        Report("LZMA extraction", oursLzma, "7zz x -mmt1", sevenLzma);
        Report("LZMA extraction", oursLzma, "bsdtar -x", bsdtarLzma);
        // Frees the disk space before the patch part runs in the same work directory.
        fs::remove_all(source);
        fs::remove_all(out);
    }

    void BenchmarkBspatch(const fs::path& work, std::size_t patchBytes, int repeats)
    {
        const fs::path oldFile = work / "old.bin";
        const fs::path newFile = work / "new.bin";
        const fs::path patch = work / "file.patch";
        // Each step copies 4096 to 69631 old bytes, then puts one random byte and "inserted text"
        // in place of the next old byte. This replaces one old byte with 14 new ones, before
        // patchBytes / 20 generated bytes are appended.
        const std::string oldContent = GenerateData(patchBytes, 7);
        // A new version: scattered edits, a moved block and an appended tail.
        std::string newContent;
        newContent.reserve(oldContent.size() + oldContent.size() / 10);
        // A fixed seed makes the new file, and so the patch, the same on every run.
        std::mt19937 random(11);
        for (std::size_t at = 0; at < oldContent.size();)
        {
            // The last run is clipped to the bytes left. For example, with 100 left, run is 100
            // and at passes the end, which stops the loop.
            const std::size_t run = std::min<std::size_t>(4096 + random() % 65536, oldContent.size() - at);
            newContent.append(oldContent, at, run);
            newContent += static_cast<char>(random());
            newContent += "inserted text";
            at += run + 1;
        }
        newContent += GenerateData(patchBytes / 20, 13);
        WriteFile(oldFile, oldContent);
        WriteFile(newFile, newContent);
        std::printf("making a bsdiff patch of %zu MiB with Debian's bsdiff...\n", patchBytes / MIB);
        std::fflush(stdout);
        Run("bsdiff '" + oldFile.string() + "' '" + newFile.string() + "' '" + patch.string() + "'");

        const fs::path ours = work / "ours.bin";
        const fs::path theirs = work / "theirs.bin";
        const tarvlib::vesk3::delta::BsdiffPatchPlugin plugin;
        // No setup is needed between repeats, because each run overwrites its output file. Our
        // time includes reading the old file and the patch, and writing the result.
        const double oursSeconds = BestSeconds(repeats, [] {}, [&] {
            WriteFile(ours, plugin.Apply(ReadFile(oldFile), ReadFile(patch), "benchmark"));
        });
        const double theirSeconds = BestSeconds(repeats, [] {}, [&] {
            Run("bspatch '" + oldFile.string() + "' '" + theirs.string() + "' '" + patch.string() + "'");
        });
        // Both outputs are checked only after timing, so a wrong result throws instead of being
        // reported.
        if (ReadFile(ours) != newContent || ReadFile(theirs) != newContent)
        {
            throw std::runtime_error("patched files differ from the new file");
        }
        Report("bsdiff patch", oursSeconds, "bspatch", theirSeconds);
    }
} // namespace

int main(int argc, char** argv)
{
    try
    {
        // stoul and stoi throw on text that is not a number; main's catch reports this and returns
        // 1.
        const std::size_t zipMib = argc > 1 ? std::stoul(argv[1]) : 200;
        const std::size_t patchMib = argc > 2 ? std::stoul(argv[2]) : 50;
        const int repeats = argc > 3 ? std::stoi(argv[3]) : 1;
        // Removed when main leaves the try block, whether it returns or an exception is caught.
        TempDirectory work;
        if (zipMib > 0)
        {
            BenchmarkExtraction(work.path(), zipMib * MIB, repeats);
        }
        if (patchMib > 0)
        {
            BenchmarkBspatch(work.path(), patchMib * MIB, repeats);
        }
        return 0;
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "zip_benchmark: %s\n", error.what());
        return 1;
    }
}
