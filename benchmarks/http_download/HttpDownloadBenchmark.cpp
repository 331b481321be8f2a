// Download throughput of tarvlib::http::HttpRequest against curl -o, side by side on the same
// 1 GiB file served by nginx over loopback HTTPS (HTTP/2), with the library logging at Info into
// its shared rolling file as the downloader runs it. Everything lives in a temporary directory
// that is removed at the end.
#include "benchmarks/support/BenchmarkSupport.h"
#include "tarvlib/http/HttpConnection.h"
#include "tarvlib/http/HttpRequest.h"
#include "tarvlib/logging/Logger.h"
#include "tests/support/NginxServer.h"
#include "tests/support/TempDir.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace
{
    constexpr std::uint64_t fileSize = std::uint64_t{1} << 30;
    constexpr int rounds = 3;


    void MakeCertificate(const std::string& certFile, const std::string& keyFile)
    {
        Benchmarks::RunProgram({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-keyout", keyFile, "-out", certFile, "-days", "1", "-subj", "/CN=localhost", "-addext",
            "subjectAltName=IP:127.0.0.1,DNS:localhost", "-batch"});
    }

    // Incompressible content, so that nothing on the way can shortcut it.
    void MakeDataFile(const std::filesystem::path& path)
    {
        std::ofstream out(path, std::ios::binary);
        // 2^17 words of 8 bytes make each write 1 MiB, so 1024 writes fill the 1 GiB exactly.
        std::vector<std::uint64_t> block(1 << 17);
        // A fixed non-zero seed gives the same bytes on every run; a zero state would stay zero
        // under these shifts.
        std::uint64_t state = 0x9e3779b97f4a7c15ULL;
        for (std::uint64_t written = 0; written < fileSize; written += block.size() * sizeof(std::uint64_t))
        {
            for (auto& word : block)
            {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                word = state;
            }
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
        // flush returns the stream, whose state also reflects any failed write in the loop above.
        if (!out.flush())
        {
            throw std::runtime_error("cannot write " + path.string());
        }
    }

    // Seconds one download takes; the output must come out whole and is removed afterwards.
    double TimeDownload(const std::function<void()>& download, const std::filesystem::path& output)
    {
        const auto start = std::chrono::steady_clock::now();
        download();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A short file means the transfer stopped early. Removing the file afterwards keeps at
        // most one 1 GiB copy on disk at a time.
        if (std::filesystem::file_size(output) != fileSize)
        {
            throw std::runtime_error("incomplete download into " + output.string());
        }
        std::filesystem::remove(output);
        return seconds;
    }

    // Converts seconds to MiB/s for the 1 GiB file: 2 s gives 512 MiB/s.
    double MiBPerSecond(double seconds) { return static_cast<double>(fileSize) / (1 << 20) / seconds; }
} // namespace

int main()
{
    try
    {
        TestSupport::TempDir dir("http-download-benchmark");
        const std::string cert = dir / "cert.pem";
        const std::string key = dir / "key.pem";
        MakeCertificate(cert, key);
        TestSupport::NginxServer nginx({cert, key, dir / "docroot", true});
        std::cout << "Generating 1 GiB of data..." << std::endl;
        MakeDataFile(std::filesystem::path(nginx.docroot()) / "big.bin");

        // As the downloader runs it: the shared rolling sync log at Info.
        tarvlib::logging::Logger::Instance().SetSharedRollingFile(
            dir.path() / "sync.log", tarvlib::logging::LogLevel::Info, 1 << 20);

        tarvlib::http::ConnectionSettings settings("tarvlib-benchmark", {}, true);
        // Trusts the self-signed certificate made above, which nginx serves.
        settings.SetCaPath(cert);
        tarvlib::http::HttpConnection connection(settings, nginx.baseUrl());
        const std::filesystem::path ours = dir.path() / "ours.bin";
        const std::filesystem::path theirs = dir.path() / "curl.bin";

        auto downloadWithHttpRequest = [&] {
            tarvlib::http::HttpRequest request(connection, "GET", "big.bin");
            request.SetDownloadFile(ours);
            // Any status other than 200 aborts the benchmark, so an error reply is never timed as
            // a download.
            if (request.Perform() != 200)
            {
                throw std::runtime_error("HttpRequest did not get 200");
            }
        };
        auto downloadWithCurl = [&] {
            // --fail turns an HTTP error into a non-zero exit, which RunProgram throws on;
            // --noproxy keeps loopback traffic away from any proxy set in the environment.
            Benchmarks::RunProgram({"/usr/bin/curl", "--silent", "--show-error", "--fail", "--noproxy", "*", "--cacert", cert, "-o",
                theirs.string(), nginx.baseUrl() + "/big.bin"});
        };

        std::vector<double> oursSeconds;
        std::vector<double> curlSeconds;
        // curl runs first in each round, then HttpRequest, so neither side always gets the warmer
        // cache.
        for (int round = 1; round <= rounds; ++round)
        {
            curlSeconds.push_back(TimeDownload(downloadWithCurl, theirs));
            oursSeconds.push_back(TimeDownload(downloadWithHttpRequest, ours));
            std::printf("round %d: curl -o %8.1f MiB/s   HttpRequest %8.1f MiB/s\n", round,
                MiBPerSecond(curlSeconds.back()), MiBPerSecond(oursSeconds.back()));
        }
        tarvlib::logging::Logger::Instance().RemoveSharedRollingFile();

        // The shortest time gives the highest throughput.
        const double bestCurl = MiBPerSecond(*std::min_element(curlSeconds.begin(), curlSeconds.end()));
        const double bestOurs = MiBPerSecond(*std::min_element(oursSeconds.begin(), oursSeconds.end()));
        std::printf("best of %d: curl -o %.1f MiB/s, HttpRequest %.1f MiB/s\n", rounds, bestCurl, bestOurs);
        // Above 1 means HttpRequest downloaded faster than curl.
        std::printf("ratio HttpRequest/curl: %.3f (goal: at least 0.9)\n", bestOurs / bestCurl);
        return 0;
    }
    catch (const std::exception& e)
    {
        std::cerr << "benchmark failed: " << e.what() << std::endl;
        return 1;
    }
}
