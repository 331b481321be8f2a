// A full Sync of a repository published by the test publisher (one signed suite, one signed
// supplement, 20 packages) from nginx over loopback HTTPS, beside curl fetching the same files
// over one connection; then a no-change Sync, where every file answers 304 and no package byte
// may be fetched; and the peak resident memory of the process beside the package sizes, which
// must not grow with them. Each round times curl and Sync in turn; the figures are the best
// round of each and the median of the rounds' ratios, with the processor time each side took
// (less disturbed than wall time on a loaded machine).
// Usage: sync_benchmark [total package MB, default 100] [rounds, default 3].
#include "benchmarks/support/BenchmarkSupport.h"
#include "tarvlib/crypto/MultiDigest.h"
#include "tarvlib/vesk3/Config.h"
#include "tarvlib/vesk3/PackageStore.h"
#include "tarvlib/vesk3/Repo.h"
#include "tarvlib/vesk3/Session.h"
#include "tarvlib/vesk3/Sync.h"
#include "tarvlib/zip/ZipWriter.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestPki.h"
#include "tests/support/repository/RepositoryPublisher.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace tarvlib::vesk3;

namespace
{
    constexpr int packageCount = 20;
    constexpr int supplementPackages = 2; // the last ones, reached through the supplement
    // Packages are generated, hashed and written in 1 MiB pieces.
    constexpr std::size_t chunkSize = 1 << 20;
    const std::string suiteName = "Bench";
    const std::string supplementName = "BenchSup";


    // Incompressible content made chunk by chunk, so that no whole package is ever held here
    // and the peak memory measured below belongs to the sync.
    class Chunks
    {
    public:
        // Seed 0 still gives state 1; a zero state would make every chunk all zeros.
        explicit Chunks(std::uint64_t seed) : state_(seed * 0x9e3779b97f4a7c15ULL + 1) {}
        const std::string& next(std::size_t size)
        {
            // The chunk is the requested size rounded down to a multiple of 8, so a request for
            // 4100 bytes yields 4096.
            chunk_.resize(size - size % 8);
            for (std::size_t i = 0; i < chunk_.size(); i += 8)
            {
                state_ ^= state_ << 13;
                state_ ^= state_ >> 7;
                state_ ^= state_ << 17;
                // The one buffer is reused, so the returned reference is valid only until the next
                // call.
                chunk_.replace(i, 8, reinterpret_cast<const char*>(&state_), 8);
            }
            return chunk_;
        }

    private:
        std::uint64_t state_;
        std::string chunk_;
    };

    // The same seed replays the same bytes, which lets WritePackage hash a package in one pass and
    // write it in a second without holding it.
    void ForEachChunk(std::uint64_t seed, std::uint64_t size, const std::function<void(const std::string&)>& use)
    {
        Chunks chunks(seed);
        for (std::uint64_t done = 0; done < size; done += chunkSize)
        {
            use(chunks.next(static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, size - done))));
        }
    }

    // Adding 100 and dropping the first digit zero-pads the index: 7 becomes "107", then "07",
    // then "pkg07"; this holds for indices 0 to 99.
    std::string PackageName(int index) { return "pkg" + std::to_string(100 + index).substr(1); }

    // A package zip as the repository publishes it: AES under the package password, the
    // entry's SHA-256 stored in it; stored, since the payload does not compress anyway.
    void WritePackage(const fs::path& path, int index, std::uint64_t size)
    {
        PackageRef ref;
        ref.name = PackageName(index);
        ref.version = "1";
        ref.nonce = "n1";
        tarvlib::crypto::MultiDigest digest(tarvlib::crypto::Sha256);
        // The first pass only computes the SHA-256, because the hash is set on the entry before
        // any payload is written.
        ForEachChunk(index, size, [&](const std::string& chunk) { digest.update(chunk); });

        tarvlib::zip::ZipWriter writer(path);
        tarvlib::zip::ZipWriter::EntryOptions options;
        options.password = PackageFilename(ref);
        // The salt is 16 copies of one letter, different for each package: index 0 gives sixteen
        // 'a's.
        options.salt = std::string(16, static_cast<char>('a' + index));
        auto entry = writer.Entry("payload/" + ref.name + ".bin", options, false);
        entry.SetHash(23, digest.digest(tarvlib::crypto::Sha256));
        ForEachChunk(index, size, [&](const std::string& chunk) { entry.Write(chunk); });
        entry.Finish();
        writer.Close();
    }

    // Returns the relative paths of the published files a sync fetches.
    std::vector<std::string> Publish(const fs::path& root, std::uint64_t packageSize)
    {
        fs::create_directories(root / "package");
        std::vector<std::string> files;
        for (int i = 0; i < packageCount; ++i)
        {
            WritePackage(root / "package" / (PackageName(i) + "_1.zip"), i, packageSize);
            files.push_back("package/" + PackageName(i) + "_1.zip");
        }
        TestSupport::PublishSuite suite;
        suite.name = suiteName;
        suite.version = "1";
        suite.nonce = "n1";
        TestSupport::PublishSupplement supplement;
        supplement.name = supplementName;
        for (int i = 0; i < packageCount; ++i)
        {
            auto ref = TestSupport::PublishPackageRef::of(PackageName(i), "1");
            // The first 18 packages go in the suite, and package 0 refers to the supplement with
            // tag "t". The last two go only in the supplement, tagged "t", so reaching them
            // requires following that reference.
            if (i < packageCount - supplementPackages)
            {
                if (i == 0)
                {
                    ref.supplementRefs = {{supplementName, "t", std::nullopt}};
                }
                suite.packageRefs.push_back(ref);
            }
            else
            {
                ref.tags = {{"t", {}}};
                supplement.packageRefs.push_back(ref);
            }
        }
        TestSupport::RepositoryPublisher publisher(root.string());
        publisher.suite(suite).supplement(supplement).publish();
        // Suite and supplement files are added after the packages; curl fetches the whole list,
        // and its sizes make up the byte total.
        files.push_back("suite/" + TestSupport::RepositoryPublisher::suiteFileName(suiteName, "1", "n1"));
        files.push_back("supplement/" + TestSupport::RepositoryPublisher::supplementFileName(supplementName));
        return files;
    }

    double Seconds(const std::function<void()>& run)
    {
        const auto start = std::chrono::steady_clock::now();
        run();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // ru_maxrss is a high-water mark in KiB on Linux, so it can only grow between calls.
    long PeakResidentKiB()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }

    // For RUSAGE_CHILDREN only children already waited for count, and RunProgram waits, so curl's
    // time is included once it returns.
    double CpuSeconds(int who)
    {
        rusage usage{};
        getrusage(who, &usage);
        const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
        return seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }

    // Wall and processor seconds of one run; the processor time of this process (every thread)
    // or of the children it waited for.
    struct Timing
    {
        double wall = 0;
        double cpu = 0;
    };

    Timing Timed(int who, const std::function<void()>& run)
    {
        const double cpuBefore = CpuSeconds(who);
        const double wall = Seconds(run);
        return Timing{wall, CpuSeconds(who) - cpuBefore};
    }

    // Takes a copy so the caller's order is kept; an even count averages the two middle values, so
    // {1, 3, 2, 4} gives 2.5.
    double Median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const std::size_t middle = values.size() / 2;
        return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
    }

    double MiB(std::uint64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }
} // namespace

int main(int argc, char** argv)
{
    try
    {
        const std::uint64_t totalMiB = argc > 1 ? std::stoull(argv[1]) : 100;
        // At least one round is forced, so Median and min_element always have an element.
        const int rounds = argc > 2 ? std::max(1, std::stoi(argv[2])) : 3;
        // The total is split evenly with a 4096-byte floor: 100 MiB gives 5 MiB per package.
        const std::uint64_t packageSize = std::max<std::uint64_t>(totalMiB * (1 << 20) / packageCount, 4096);
        TestSupport::TempDir dir("sync-benchmark");
        const fs::path root = dir.path() / "repo";
        std::cout << "Publishing " << packageCount << " packages of " << MiB(packageSize) << " MiB..." << std::endl;
        const std::vector<std::string> files = Publish(root, packageSize);
        // The total includes zip overhead and the suite and supplement files, and both sides'
        // rates are based on it.
        std::uint64_t totalBytes = 0;
        for (const auto& file : files)
        {
            totalBytes += fs::file_size(root / file);
        }

        const auto& pki = TestSupport::TestPki::shared();
        TestSupport::NginxServer nginx({pki.serverChainPath(), pki.serverKeyPath(), root.string()});
        const std::string url = nginx.baseUrl();
        Config config;
        config.suites = {TestSupport::RepositoryPublisher::suiteFileName(suiteName, "1", "n1")};
        // A new Session for each sync, so the counters read afterwards belong to that sync alone.
        const auto makeSession = [&] {
            auto session = std::make_unique<Session>(std::vector<fs::path>{pki.path("trust-rsa")});
            session->useCaPath = true;
            session->caPath = pki.caPath();
            return session;
        };
        const long peakBeforeSync = PeakResidentKiB();

        std::vector<Timing> curlRuns;
        std::vector<Timing> syncRuns;
        std::vector<double> ratios;
        for (int round = 1; round <= rounds; ++round)
        {
            const fs::path curlDir = dir.path() / "curl";
            fs::create_directories(curlDir);
            // All files go to one curl invocation so it can reuse a single connection, matching
            // the header's comparison.
            std::vector<std::string> curl = {"/usr/bin/curl", "--silent", "--show-error", "--fail", "--noproxy", "*",
                                             "--cacert", pki.caPath()};
            for (std::size_t i = 0; i < files.size(); ++i)
            {
                curl.insert(curl.end(), {"-o", (curlDir / std::to_string(i)).string(), url + "/" + files[i]});
            }
            // RUSAGE_CHILDREN here, since curl is a child process, while Sync below runs in this
            // process and uses RUSAGE_SELF.
            curlRuns.push_back(Timed(RUSAGE_CHILDREN, [&] { Benchmarks::RunProgram(curl); }));
            fs::remove_all(curlDir);

            const fs::path local = dir.path() / "local";
            auto session = makeSession();
            Repo repo(local);
            syncRuns.push_back(Timed(RUSAGE_SELF, [&] { Sync(*session, repo, url, config, std::nullopt); }));
            // A sync that skipped packages would make the time meaningless, so anything other than
            // all 20 aborts the benchmark.
            if (session->packagesDownloaded != packageCount)
            {
                throw std::runtime_error("the sync fetched " + std::to_string(session->packagesDownloaded) +
                                         " packages, not " + std::to_string(packageCount));
            }
            const double curlRate = MiB(totalBytes) / curlRuns.back().wall;
            const double syncRate = MiB(totalBytes) / syncRuns.back().wall;
            ratios.push_back(syncRate / curlRate);
            std::printf("round %d: curl %8.1f MiB/s (%.2f s processor)   Sync %8.1f MiB/s (%.2f s processor)\n", round,
                        curlRate, curlRuns.back().cpu, syncRate, syncRuns.back().cpu);
            // The local repository of the last round is kept, because the no-change sync below
            // runs over it.
            if (round < rounds)
            {
                fs::remove_all(local);
            }
        }
        const long peakAfterSync = PeakResidentKiB();

        // No change: the same session and connection again over the repository just synced.
        auto session = makeSession();
        Repo repo(dir.path() / "local");
        // Only access-log lines written after this count belong to the no-change sync.
        const auto requestsBefore = nginx.accessLines().size();
        const double noChangeSeconds = Seconds([&] { Sync(*session, repo, url, config, std::nullopt); });
        const auto lines = nginx.accessLines();
        std::size_t notModified = 0;
        std::size_t packageRequests = 0;
        for (std::size_t i = requestsBefore; i < lines.size(); ++i)
        {
            // Plain substring tests: " 304 " matches the status field, and "/package/" matches
            // package requests.
            notModified += lines[i].find(" 304 ") != std::string::npos ? 1 : 0;
            packageRequests += lines[i].find("/package/") != std::string::npos ? 1 : 0;
        }

        const auto byWall = [](const Timing& a, const Timing& b) { return a.wall < b.wall; };
        // The best run is chosen by wall time, and its own processor time is reported with it.
        const Timing bestCurl = *std::min_element(curlRuns.begin(), curlRuns.end(), byWall);
        const Timing bestSync = *std::min_element(syncRuns.begin(), syncRuns.end(), byWall);
        std::printf("repository: %zu files, %.1f MiB (%d packages of %.2f MiB)\n", files.size(), MiB(totalBytes),
                    packageCount, MiB(packageSize));
        std::printf("best of %d: curl %.1f MiB/s (%.2f s processor), Sync %.1f MiB/s (%.2f s processor)\n", rounds,
                    MiB(totalBytes) / bestCurl.wall, bestCurl.cpu, MiB(totalBytes) / bestSync.wall, bestSync.cpu);
        // bestCurl.wall / bestSync.wall equals Sync's rate over curl's for the best runs, because
        // both divide the same byte total.
        std::printf("ratio Sync/curl: %.3f best of %d, %.3f median of the rounds (goal: at least 0.9; Sync also "
                    "verifies every signature and digest)\n",
                    bestCurl.wall / bestSync.wall, rounds, Median(ratios));
        std::printf("no-change Sync: %.3f s, %zu requests (%zu answered 304, %zu for packages), package bytes fetched %llu "
                    "(must be 0)\n",
                    noChangeSeconds, lines.size() - requestsBefore, notModified, packageRequests,
                    static_cast<unsigned long long>(session->packageBytes));
        std::printf("peak resident memory: %.1f MiB before the syncs, %.1f MiB after (package size %.2f MiB, total %.1f MiB)\n",
                    peakBeforeSync / 1024.0, peakAfterSync / 1024.0, MiB(packageSize), MiB(totalBytes));
        // The exit status fails only when the no-change sync fetched package bytes; throughput
        // ratios do not affect it.
        return session->packageBytes == 0 ? 0 : 1;
    }
    catch (const std::exception& e)
    {
        std::cerr << "benchmark failed: " << e.what() << std::endl;
        return 1;
    }
}
