// Throughput of MultiDigest (SHA-256) against `openssl dgst -sha256`, and of
// ManifestedFolder::verify against `sha256sum -c`, on the same data in the same run.
//
//   crypto_benchmark [FILE_MIB [FILES [FOLDER_MIB]]]     defaults: 1024 10000 2048
//
// The data is made in a temporary directory (below $TMPDIR, else /tmp) and removed afterwards.
// Each side runs twice, alternately, on data already in the page cache; the faster run counts.

#include "BenchmarkData.h"

#include "tarvlib/crypto/MultiDigest.h"
#include "tarvlib/crypto/TrustStore.h"
#include "tarvlib/manifest/ManifestedFolder.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace CryptoBenchmark;

namespace
{
    // Scales the MiB arguments to bytes, and turns byte counts back into whole MiB for the report
    // headings.
    constexpr std::uint64_t MiB = 1024 * 1024;

    // Removes the work directory however the run ends.
    class WorkDir
    {
    public:
        // Uses $TMPDIR only when it is set and non-empty, otherwise /tmp, so an unset TMPDIR gives
        // a pattern such as /tmp/crypto-bench.XXXXXX.
        WorkDir()
        {
            const char* tmp = std::getenv("TMPDIR");
            std::string pattern = (fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / "crypto-bench.XXXXXX").string();
            // mkdtemp replaces the XXXXXX in the buffer itself, so the writable pattern.data() is
            // passed and the edited string is kept as the path.
            if (::mkdtemp(pattern.data()) == nullptr)
            {
                throw std::runtime_error("cannot make a temporary directory");
            }
            path_ = pattern;
        }
        // The error_code overload of remove_all keeps the destructor from throwing, including
        // during unwinding after a failed step.
        ~WorkDir()
        {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
        const fs::path& path() const { return path_; }

    private:
        fs::path path_;
    };

    double Seconds(const std::function<void()>& action)
    {
        const auto start = std::chrono::steady_clock::now();
        action();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // O_CLOEXEC keeps this descriptor out of the shell commands that the benchmark starts.
    std::string DigestFile(const fs::path& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
        {
            throw std::runtime_error("cannot open " + path.string());
        }
        tarvlib::crypto::MultiDigest digest(tarvlib::crypto::Sha256);
        digest.updateFromFd(fd);
        ::close(fd);
        return digest.hexDigest(tarvlib::crypto::Sha256);
    }

    // Best of two alternating rounds: {ours, theirs}.
    std::pair<double, double> BestOfTwo(const std::function<double()>& ours, const std::function<double()>& theirs)
    {
        // Starting at 1e300 makes the first timed run always the best so far.
        double bestOurs = 1e300;
        double bestTheirs = 1e300;
        // Each round runs our side and then theirs, so both see the same page-cache and machine
        // state.
        for (int round = 0; round < 2; ++round)
        {
            bestOurs = std::min(bestOurs, ours());
            bestTheirs = std::min(bestTheirs, theirs());
        }
        return { bestOurs, bestTheirs };
    }

    void Report(const std::string& title, std::uint64_t bytes, const std::string& oursName, double ours,
                const std::string& theirsName, double theirs, const std::string& goal)
    {
        // Throughput is in decimal MB although the heading shows MiB: 1024 MiB is 1073.7 MB, and
        // at 0.5 s that prints 2147 MB/s.
        const double mb = static_cast<double>(bytes) / 1e6;
        std::cout << title << " (" << bytes / MiB << " MiB)\n"
                  << std::fixed << std::setprecision(3) << "  " << std::left << std::setw(34) << oursName << ours << " s  "
                  << std::setprecision(0) << mb / ours << " MB/s\n"
                  << std::setprecision(3) << "  " << std::setw(34) << theirsName << theirs << " s  " << std::setprecision(0)
                  << mb / theirs << " MB/s\n"
                  << std::setprecision(2) << "  throughput ratio (ours / theirs): " << theirs / ours << "  (goal: " << goal
                  << ")\n";
    }

    // std::stoull throws on a non-numeric argument, and main reports that like any other failure.
    std::uint64_t Argument(int argc, char** argv, int index, std::uint64_t fallback)
    {
        return argc > index ? std::stoull(argv[index]) : fallback;
    }
} // namespace

int main(int argc, char** argv)
{
    try
    {
        const std::uint64_t fileBytes = Argument(argc, argv, 1, 1024) * MiB;
        const std::uint64_t files = Argument(argc, argv, 2, 10000);
        const std::uint64_t folderBytes = Argument(argc, argv, 3, 2048) * MiB;
        // Declared before any data is written, so the destructor removes the whole work directory
        // even when a later step throws.
        WorkDir work;

        std::cout << "Preparing data in " << work.path() << " ..." << std::endl;
        const fs::path dataFile = work.path() / "data.bin";
        WriteDataFile(dataFile, fileBytes);
        const SignedFolder folder = MakeSignedFolder(work.path(), files, folderBytes);

        const std::string quotedData = ShellQuote(dataFile.string());
        std::string ourDigest;
        // ourDigest is overwritten on each of our rounds and kept for the cross-check below.
        const auto [digestOurs, digestTheirs] = BestOfTwo(
            [&] { return Seconds([&] { ourDigest = DigestFile(dataFile); }); },
            [&] { return TimedRun("openssl dgst -sha256 " + quotedData + " > /dev/null"); });
        Report("SHA-256 of one file", fileBytes, "MultiDigest::updateFromFd", digestOurs, "openssl dgst -sha256",
               digestTheirs, ">= 0.90");
        // With -r, openssl prints the digest first, so the grep only succeeds when our digest
        // matches; Run throws otherwise, which keeps a fast but wrong digest from passing.
        Run("openssl dgst -sha256 -r " + quotedData + " | grep -q '^" + ourDigest + " '");

        const auto trust = tarvlib::crypto::LoadTrustStore(folder.trustStore, 1);
        std::unique_ptr<tarvlib::manifest::ManifestedFolder> manifested;
        // Constructing the folder is timed on its own and reported as extra time, so the ratio
        // compares only verify() against sha256sum.
        const double load = Seconds([&] {
            manifested = std::make_unique<tarvlib::manifest::ManifestedFolder>(folder.folder, trust);
        });
        const auto [verifyOurs, verifyTheirs] = BestOfTwo(
            [&] { return Seconds([&] { manifested->verify(); }); },
            [&] { return TimedRun("sha256sum -c --quiet " + ShellQuote(folder.checksumList.string())); });
        // Rounds the folder size down to a multiple of the file count, and max guards against
        // division by zero when there are no files: 2048 MiB over 10000 files gives 214748 × 10000
        // = 2147480000 bytes.
        Report("Signed folder of " + std::to_string(files) + " files, SHA-1 and SHA-256 listed",
               folderBytes / std::max<std::uint64_t>(files, 1) * files, "ManifestedFolder::verify", verifyOurs,
               "sha256sum -c", verifyTheirs, "> 1.00");
        std::cout << std::setprecision(3) << "  (loading and verifying the " << manifested->manifests.size()
                  << " signed manifests took " << load << " s more)\n";
        return 0;
    }
    catch (const std::exception& e)
    {
        std::cerr << "crypto_benchmark: " << e.what() << "\n";
        return 1;
    }
}
