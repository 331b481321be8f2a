// Usage: extract_benchmark [package MiB = 200] [repeats = 1]
//
// A package zip of generated files (AES-256 + LZMA, made by 7zz with the package's entry
// password) is extracted the way ExtractTo extracts each package: LoadPackage checks its size
// and SHA-256 and opens it, then ExtractPackage writes every entry below the target through a
// temporary file. Beside it, `7zz x -mmt1` extracts the same zip. The best of the repeats is
// reported with the ratio 7zz time / our time (above 1: we are faster), and the peak resident
// memory of this process, which stays flat as the package grows: entries are streamed.
#include "benchmarks/support/BenchmarkSupport.h"
#include "tarvlib/crypto/MultiDigest.h"
#include "tarvlib/vesk3/Extraction.h"
#include "tarvlib/vesk3/PackageStore.h"
#include "tarvlib/zip/ZipReader.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Benchmarks::BestSeconds;
using Benchmarks::GenerateData;

namespace
{
    constexpr std::size_t MIB = 1024 * 1024;

    void Run(const std::string& command)
    {
        if (std::system(command.c_str()) != 0)
        {
            throw std::runtime_error("command failed: " + command);
        }
    }


    std::string FileSha256(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        tarvlib::crypto::MultiDigest digest(tarvlib::crypto::Sha256);
        digest.updateFromStream(in);
        return digest.hexDigest(tarvlib::crypto::Sha256);
    }
} // namespace

int main(int argc, char** argv)
{
    const std::size_t packageMib = argc > 1 ? std::stoul(argv[1]) : 200;
    const int repeats = argc > 2 ? std::stoi(argv[2]) : 1;
    const fs::path work = fs::temp_directory_path() / ("extract-benchmark-" + std::to_string(::getpid()));
    fs::create_directories(work / "source/bin");
    try
    {
        tarvlib::vesk3::PackageRef ref;
        ref.name = "bench";
        ref.version = "1.0";
        ref.nonce = "n1";
        ref.src = "bench_1.0.zip";
        ref.decodePath = "bench";
        const std::size_t files = 20;
        for (std::size_t i = 0; i < files; ++i)
        {
            std::ofstream(work / "source/bin" / ("file" + std::to_string(i)), std::ios::binary)
                << GenerateData(packageMib * MIB / files, static_cast<unsigned>(i));
        }
        const fs::path zip = work / ref.src;
        std::printf("making a %zu MiB AES-256 + LZMA package with 7zz...\n", packageMib);
        Run("cd '" + (work / "source").string() + "' && 7zz a -tzip -mm=LZMA -mx5 -mem=AES256 -p'" +
            tarvlib::vesk3::PackageFilename(ref) + "' '" + zip.string() + "' bin >/dev/null");
        ref.size = fs::file_size(zip);
        ref.sha256 = FileSha256(zip);

        const fs::path ours = work / "ours";
        const fs::path peer = work / "peer";
        const double ourTime = BestSeconds(
            repeats, [&] { fs::remove_all(ours); fs::create_directories(ours); },
            [&] {
                std::set<fs::path> extracted;
                tarvlib::zip::ZipReader reader = tarvlib::vesk3::LoadPackage(ref, zip);
                tarvlib::vesk3::ExtractPackage(ref, reader, ours, extracted, [](const fs::path&, fs::path&) { return true; });
            });
        const double peerTime = BestSeconds(
            repeats, [&] { fs::remove_all(peer); fs::create_directories(peer); },
            [&] {
                Run("7zz x -mmt1 -y -p'" + tarvlib::vesk3::PackageFilename(ref) + "' -o'" + peer.string() + "' '" +
                    zip.string() + "' >/dev/null");
            });
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        Run("diff -r '" + (ours / "bench").string() + "' '" + peer.string() + "'");
        std::printf("ExtractTo package (%zu MiB, %zu files): ours %.3f s, 7zz x -mmt1 %.3f s, ratio %.2f\n", packageMib,
                    files, ourTime, peerTime, peerTime / ourTime);
        std::printf("peak resident memory of this process (data generation included): %ld KiB\n", usage.ru_maxrss);
        fs::remove_all(work);
        return 0;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "extract_benchmark: %s\n", e.what());
        fs::remove_all(work);
        return 1;
    }
}
