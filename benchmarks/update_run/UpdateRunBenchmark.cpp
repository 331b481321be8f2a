// A whole update run of the built ZylDownloader (update-service request, repository sync,
// signature and manifest checks, extraction, product installers) into a fresh sandbox
// installation root, against nginx over loopback HTTPS, beside curl fetching the same files
// plus `7zz x` unpacking the packages; then a no-change run on the installed root. Prints wall
// time, bytes the CDN served and the peak resident memory of each run.
//
// The programs the downloader starts (systemctl and hutctl stand-ins, the products' install.sh)
// run under child_clock, which records each one's wall time; the run's own time is its wall time
// without theirs, and that is what compares with the tools. The update-service request is read
// from the downloader's log and shown apart, since its time is mostly the test service's.
//
// It enters a private network and mount namespace of its own (so it must run as root): only
// loopback exists there, and the generated site's CA is bind-mounted over the system CA bundle,
// which is the only one the downloader trusts.
//
// Usage: update_run_benchmark [total package MiB, default 60] [downloader, default the one built
// beside it] (another downloader program, such as an earlier build, for a comparison)
#include "benchmarks/support/BenchmarkSupport.h"
#include "tests/support/BackgroundProcess.h"
#include "tests/support/TempDir.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace
{
    // Each phase, the full runs and the no-change runs, repeats this many times and keeps only its
    // best run, so it must stay at least 1 for the dereferences of the best results in main.
    constexpr int rounds = 3;
    constexpr int cdnPort = 4443;
    // Port of the update service that the site tool serves; the site is built with both URLs
    // pointing at 127.0.0.1.
    constexpr int kovPort = 4444;
    const char* const python = "/usr/bin/python3";
    // The path that TrustOnly covers with the site's CA bundle.
    const char* const systemBundle = "/etc/ssl/certs/ca-certificates.crt";

    // Throws with the text for the current errno, so it is only informative right after a system
    // call that failed and set errno.
    void Check(bool ok, const std::string& what)
    {
        if (!ok)
        {
            throw std::runtime_error(what + ": " + std::strerror(errno));
        }
    }

    // A network namespace with loopback up and a private mount namespace.
    void EnterPrivateNamespaces()
    {
        // Needs CAP_SYS_ADMIN. The new network namespace holds only a loopback interface, and that
        // interface starts down, so it must be brought up before any server can listen.
        Check(::unshare(CLONE_NEWNS | CLONE_NEWNET) == 0, "unshare (run as root)");
        // Marks every mount as private, recursively, so that the later bind mount over the CA
        // bundle stays inside this namespace and does not propagate to the host when / is a shared
        // mount.
        Check(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, "making mounts private");
        // Any AF_INET socket serves as the handle for interface ioctls; no traffic goes through
        // it.
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        Check(fd >= 0, "socket");
        ifreq request{};
        // Copies at most IFNAMSIZ-1 bytes; the value-initialised request keeps the name
        // zero-terminated.
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        request.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
        // The result is saved so the descriptor can be closed before Check may throw.
        const bool up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
        ::close(fd);
        Check(up, "bringing loopback up");
    }

    void TrustOnly(const std::string& bundle)
    {
        // The mount is made in this process's mount namespace, so the downloader and curl, started
        // later, inherit it and see the site's CA in place of the system bundle.
        Check(::mount(bundle.c_str(), systemBundle, nullptr, MS_BIND, nullptr) == 0, "bind-mounting the CA bundle");
    }

    // Probes a port by connecting; it only turns true once a server accepts on 127.0.0.1.
    bool Listening(int port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    void WaitForPort(TestSupport::BackgroundProcess& server, int port, const std::string& name)
    {
        // Gives each server up to 15 seconds. The server object is passed to waitUntil along with
        // the probe.
        if (!TestSupport::waitUntil(server, [&] { return Listening(port); }, std::chrono::seconds(15)))
        {
            throw std::runtime_error(name + " did not start on port " + std::to_string(port));
        }
    }

    // The result of one measured process; exitCode stays -1 until RunMeasured fills it.
    struct ChildRun
    {
        double seconds = 0;
        long peakKiB = 0;
        int exitCode = -1;
    };

    // What the downloader spent inside the programs it started, as child_clock recorded it.
    struct Children
    {
        double seconds = 0;
        // Keyed by the script file name that child_clock writes, so std::map keeps the names
        // sorted for StartsText.
        std::map<std::string, int> starts; // by program name
        int count() const
        {
            int total = 0;
            for (const auto& [name, number] : starts)
            {
                total += number;
            }
            return total;
        }
    };

    // Reads the "name nanoseconds" pairs that child_clock appended. A missing log yields zero
    // seconds and no starts, and reading stops at the first pair that does not parse.
    Children ReadChildClock(const fs::path& log)
    {
        Children children;
        std::ifstream in(log);
        std::string name;
        long long nanoseconds = 0;
        while (in >> name >> nanoseconds)
        {
            children.seconds += static_cast<double>(nanoseconds) / 1e9;
            ++children.starts[name];
        }
        return children;
    }

    // Seconds of the day of a log4cplus line ("2026-01-01T12:00:00.123Z ...").
    std::optional<double> LineTime(const std::string& line)
    {
        const auto t = line.find('T');
        // The time needs 12 characters after the 'T' ("hh:mm:ss.fff"); shorter lines are not
        // timed.
        if (t == std::string::npos || line.size() < t + 13)
        {
            return std::nullopt;
        }
        try
        {
            // Worked example: if the first 'T' is followed by "01:02:03.500", this gives 1*3600 +
            // 2*60 + 3.5 = 3723.5 seconds.
            return std::stoi(line.substr(t + 1, 2)) * 3600.0 + std::stoi(line.substr(t + 4, 2)) * 60.0 +
                   std::stod(line.substr(t + 7, 6));
        }
        catch (const std::exception&)
        {
            return std::nullopt;
        }
    }

    // From the last run's "Trying KOV request" to its answer; 0 when the run asked nothing.
    double UpdateServiceSeconds(const fs::path& downloaderLog)
    {
        // A real time of day is never negative, so -1 can mark "no open request".
        constexpr double notAsked = -1;
        std::ifstream in(downloaderLog);
        double askedAt = notAsked;
        double seconds = 0;
        for (std::string line; std::getline(in, line);)
        {
            // The log lives in the installation root and grows over runs. Each start line resets
            // the sum, so only the requests of the last run in the file count.
            if (line.find("main_entry") != std::string::npos && line.find(" started") != std::string::npos)
            {
                askedAt = notAsked;
                seconds = 0;
            }
            else if (line.find("Trying KOV request") != std::string::npos)
            {
                // An unparseable time leaves the request unopened, so its answer is skipped rather
                // than timed from a wrong start.
                askedAt = LineTime(line).value_or(notAsked);
            }
            else if (line.find("KOV request received HTTP response code") != std::string::npos)
            {
                const double answeredAt = LineTime(line).value_or(notAsked);
                // Sums each matched request and answer pair. An answer without an earlier request
                // adds nothing.
                if (askedAt != notAsked && answeredAt != notAsked)
                {
                    seconds += answeredAt - askedAt;
                }
                askedAt = notAsked;
            }
        }
        return seconds;
    }

    // Runs a program with exactly the given environment; wall time and the child's peak RSS.
    ChildRun RunMeasured(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
    {
        // posix_spawn takes arrays of char*. The pointers point into argv and environment, which
        // must outlive the call.
        std::vector<char*> args;
        for (const auto& arg : argv)
        {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        std::vector<char*> env;
        for (const auto& entry : environment)
        {
            env.push_back(const_cast<char*>(entry.c_str()));
        }
        env.push_back(nullptr);
        ChildRun run;
        // The clock starts before the spawn, so the process start-up counts in the run's time.
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        // posix_spawn does no PATH lookup, so argv[0] must be a path. The child gets only the
        // given environment, not this process's.
        if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), env.data()) != 0)
        {
            throw std::runtime_error("cannot start " + argv[0]);
        }
        int status = 0;
        rusage usage{};
        // wait4 reports the rusage of this child alone; on Linux ru_maxrss is in KiB.
        if (::wait4(pid, &status, 0, &usage) != pid)
        {
            throw std::runtime_error("lost " + argv[0]);
        }
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.peakKiB = usage.ru_maxrss;
        // Maps the status the way a shell does: the exit code, or 128 plus the signal number.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return run;
    }

    void WriteExecutable(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        // The stream is a temporary, so the file is flushed and closed before its permissions
        // change.
        std::ofstream(path, std::ios::trunc) << text;
        fs::permissions(path, fs::perms(0755));
    }

    // "GET /path HTTP/2.0 200 1234" lines of the site's nginx access log.
    struct Served
    {
        // Only status-200 paths are kept; RunTools fetches exactly these.
        std::vector<std::string> fetched; // paths answered 200
        std::size_t requests = 0;
        std::size_t notModified = 0;
        std::uint64_t bytes = 0;
    };

    // Counts only the lines from linesSeen onward and then sets linesSeen to the number of lines
    // read. That way successive calls each see only the requests made since the last call.
    Served ServedSince(const fs::path& accessLog, std::size_t& linesSeen)
    {
        Served served;
        std::ifstream in(accessLog);
        std::size_t number = 0;
        for (std::string line; std::getline(in, line); ++number)
        {
            if (number < linesSeen)
            {
                continue;
            }
            std::istringstream fields(line);
            std::string method, path, protocol, status, bytes;
            // Fields are read by position: method, path, protocol, status, bytes. A short line
            // leaves the later fields empty.
            fields >> method >> path >> protocol >> status >> bytes;
            ++served.requests;
            // An empty byte field counts as 0; a non-numeric one makes stoull throw.
            served.bytes += bytes.empty() ? 0 : std::stoull(bytes);
            served.notModified += status == "304" ? 1 : 0;
            if (status == "200")
            {
                served.fetched.push_back(path);
            }
        }
        linesSeen = number;
        return served;
    }

    // Worked example: 62914560 / 1048576 gives 60.0.
    double MiB(std::uint64_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

    // The stand-ins and the products' installers run under child_clock.
    const std::string timedShell = std::string(CHILD_CLOCK_PROGRAM) + " /bin/sh";

    // The site's recipe: one release, the base and two plugins, each package about a third of
    // the total.
    std::string Recipe(unsigned totalMiB)
    {
        // Worked example: 60 MiB gives 60*1024/3 = 20480 KiB per package. The max keeps at least 1
        // KiB when the total is 0.
        const unsigned payloadKiB = std::max(1u, totalMiB * 1024 / 3);
        // The installers are given child_clock as their interpreter, so their time lands in the
        // child-clock log.
        return R"({"payload_kib": )" + std::to_string(payloadKiB) + R"(, "install_interpreter": ")" + timedShell +
               R"(", "releases": {"v1": {"suites": {
            "Wendra-Base-component": {"Wendra-Base-component": "1.0.0", "Wendra-Plugin-Alpha": "1.0.0"},
            "Wendra-Plugin-Beta": {"Wendra-Plugin-Beta": "1.0.0"}}}}})";
    }

    class Bench
    {
    public:
        // site_ is built from dir_, which works only because dir_ is declared, and so constructed,
        // before site_.
        Bench(unsigned totalMiB, std::string downloader) : downloader_(std::move(downloader)), site_(dir_.path() / "site")
        {
            std::cout << "Making the update site (" << totalMiB << " MiB of packages)..." << std::endl;
            const std::string recipe = dir_.writeFile("recipe.json", Recipe(totalMiB));
            // The site tool writes the CA bundle, the nginx config, the installation root and
            // update_config.json under site_. Every later step here reads these files.
            Benchmarks::RunProgram({python, UPDATE_SITE_TOOL, "build", site_.string(), "--recipe", recipe, "--cdn-url",
                                    "https://127.0.0.1:" + std::to_string(cdnPort), "--kov-url",
                                    "https://127.0.0.1:" + std::to_string(kovPort), "--nginx-port", std::to_string(cdnPort)});
            // This must come after the build, which creates the bundle.
            TrustOnly((site_ / "ca-bundle.crt").string());
            nginx_ = std::make_unique<TestSupport::BackgroundProcess>(
                std::vector<std::string>{"/usr/sbin/nginx", "-p", (site_ / "nginx").string(), "-c", (site_ / "nginx/nginx.conf").string(),
                                         "-e", (site_ / "nginx/error.log").string()},
                dir_ / "nginx.out");
            kov_ = std::make_unique<TestSupport::BackgroundProcess>(
                std::vector<std::string>{python, UPDATE_SITE_TOOL, "serve-kov", site_.string(), "--port", std::to_string(kovPort)},
                dir_ / "kov.out");
            // The servers are started first, and only then are both ports awaited.
            WaitForPort(*nginx_, cdnPort, "nginx");
            WaitForPort(*kov_, kovPort, "the update service");
            // systemctl along PATH and the watchdog's control program: both answer "running".
            WriteExecutable(dir_.path() / "stand-ins/systemctl", "#!" + timedShell + "\nexit 0\n");
        }

        // Stops the update service, then nginx.
        ~Bench()
        {
            kov_->stop();
            nginx_->stop();
        }

        // A fresh installation root as the site gives it.
        void FreshRoot()
        {
            fs::remove_all(root());
            // Each full run starts from the site's own root, so earlier installs do not leak into
            // the next round.
            fs::copy(site_ / "install-root", root(), fs::copy_options::recursive);
            WriteExecutable(root() / "base/bin/hutctl", "#!" + timedShell + "\nexit 0\n");
            fs::remove_all(dir_.path() / "reports");
            // Clears the reports and child logs of earlier rounds; no-change runs reuse this
            // directory and only add files to it.
            fs::create_directories(dir_.path() / "reports");
        }

        ChildRun RunDownloader(Served& served, Children& children, double& updateService, int number)
        {
            const auto report = dir_.path() / "reports" / ("update_report_" + std::to_string(number) + ".json");
            const auto childLog = dir_.path() / "reports" / ("children_" + std::to_string(number) + ".log");
            const auto downloaderLog = root() / "logs/base/zyldownloader.log";
            const ChildRun run = RunMeasured(
                {downloader_, (site_ / "update_config.json").string(), report.string()},
                {"PATH=" + (dir_.path() / "stand-ins").string() + ":/usr/bin:/bin", "TARVEX_INSTALL=" + root().string(),
                 "HOME=" + dir_.str(), "CHILD_CLOCK_LOG=" + childLog.string()});
            if (run.exitCode != 0)
            {
                // A failing run aborts the whole benchmark rather than being timed.
                throw std::runtime_error("ZylDownloader exited with " + std::to_string(run.exitCode) +
                                         "; its log: " + downloaderLog.string());
            }
            // This also advances accessLinesSeen_, so the next call counts only newer requests.
            served = ServedSince(site_ / "nginx/access.log", accessLinesSeen_);
            children = ReadChildClock(childLog);
            updateService = UpdateServiceSeconds(downloaderLog);
            return run;
        }

        struct ToolsRun
        {
            double curl = 0;
            double unpack = 0;
            double seconds() const { return curl + unpack; }
        };

        // curl fetching the files over one connection, then 7zz unpacking each package.
        ToolsRun RunTools(const std::vector<std::string>& paths)
        {
            const fs::path out = dir_.path() / "tools";
            fs::remove_all(out);
            fs::create_directories(out);
            // All URLs go to one curl process. --noproxy "*" keeps any proxy variables from
            // redirecting the loopback requests.
            std::vector<std::string> curl = {"/usr/bin/curl", "--silent", "--show-error", "--fail", "--noproxy", "*"};
            std::vector<fs::path> packages;
            for (std::size_t i = 0; i < paths.size(); ++i)
            {
                // Files are named by their index, keeping the extension, so two paths with the
                // same base name cannot overwrite each other.
                const fs::path file = out / ("file" + std::to_string(i) + fs::path(paths[i]).extension().string());
                curl.insert(curl.end(), {"-o", file.string(), "https://127.0.0.1:" + std::to_string(cdnPort) + paths[i]});
                // Only paths starting with "/package/" are unpacked; the other files are only
                // fetched.
                if (paths[i].rfind("/package/", 0) == 0)
                {
                    packages.push_back(file);
                }
            }
            const auto start = std::chrono::steady_clock::now();
            Benchmarks::RunProgram(curl);
            const auto fetched = std::chrono::steady_clock::now();
            for (const auto& package : packages)
            {
                // Each package unpacks into a directory named after its file stem, such as file2
                // for file2.zip.
                Benchmarks::RunProgram({"/usr/bin/7zz", "x", "-y", "-bd", "-bso0", "-o" + (out / package.stem()).string(),
                                        package.string()});
            }
            const auto unpacked = std::chrono::steady_clock::now();
            // Skips the tools' own requests in the access log, so the next downloader run's counts
            // do not include them.
            ServedSince(site_ / "nginx/access.log", accessLinesSeen_);
            return ToolsRun{std::chrono::duration<double>(fetched - start).count(),
                            std::chrono::duration<double>(unpacked - fetched).count()};
        }

    private:
        fs::path root() const { return dir_.path() / "root"; }

        TestSupport::TempDir dir_{"update-run-benchmark"};
        std::string downloader_;
        fs::path site_;
        std::unique_ptr<TestSupport::BackgroundProcess> nginx_;
        std::unique_ptr<TestSupport::BackgroundProcess> kov_;
        // The number of access-log lines already counted; shared by RunDownloader and RunTools.
        std::size_t accessLinesSeen_ = 0;
    };
} // namespace

namespace
{
    // One downloader run with the share of the programs it started.
    struct Timed
    {
        ChildRun run;
        Children children;
        double updateService = 0;
        Served served;
        // Worked example: a 5.0 s run with 1.2 s in children has an own time of 3.8 s.
        double own() const { return run.seconds - children.seconds; }
    };

    std::string StartsText(const Children& children)
    {
        std::string text;
        for (const auto& [name, number] : children.starts)
        {
            // Worked example: starts {install.sh: 3, systemctl: 2} gives "3 install.sh, 2
            // systemctl".
            text += (text.empty() ? "" : ", ") + std::to_string(number) + " " + name;
        }
        return text.empty() ? "none" : text;
    }
} // namespace

int main(int argc, char** argv)
{
    try
    {
        // A non-numeric argument makes stoul throw, which is reported by the catch below.
        const unsigned totalMiB = argc > 1 ? static_cast<unsigned>(std::stoul(argv[1])) : 60;
        // This must precede the Bench, so that its servers bind inside the new network namespace
        // and the CA bind mount is private.
        EnterPrivateNamespaces();
        Bench bench(totalMiB, argc > 2 ? argv[2] : ZYLDOWNLOADER_PROGRAM);

        std::optional<Timed> bestFull;
        std::optional<Bench::ToolsRun> bestTools;
        for (int round = 1; round <= rounds; ++round)
        {
            bench.FreshRoot();
            Timed timed;
            timed.run = bench.RunDownloader(timed.served, timed.children, timed.updateService, 1);
            const Bench::ToolsRun tools = bench.RunTools(timed.served.fetched);
            std::printf("round %d: ZylDownloader %.2f s = own %.2f s (update service %.2f s) + children %.2f s "
                        "(%d started); %zu files, %.1f MiB, peak %ld KiB   curl + 7zz x %.2f s\n",
                        round, timed.run.seconds, timed.own(), timed.updateService, timed.children.seconds,
                        timed.children.count(), timed.served.fetched.size(), MiB(timed.served.bytes),
                        timed.run.peakKiB, tools.seconds());
            // The full run is picked by own time, and curl plus 7zz separately by their own sum.
            // The two bests may therefore come from different rounds.
            if (!bestFull || timed.own() < bestFull->own())
            {
                bestFull = timed;
            }
            if (!bestTools || tools.seconds() < bestTools->seconds())
            {
                bestTools = tools;
            }
        }

        // No change: the root of the last round again, nothing new on the CDN.
        std::optional<Timed> bestNoChange;
        // Numbering from 2 keeps each run's report and child log apart from the first phase's file
        // 1. There is no FreshRoot here, so each run reuses the root left by the previous run.
        for (int round = 2; round < 2 + rounds; ++round)
        {
            Timed timed;
            timed.run = bench.RunDownloader(timed.served, timed.children, timed.updateService, round);
            // A single byte served means the no-change run fetched something, and the benchmark
            // fails.
            if (timed.served.bytes != 0)
            {
                throw std::runtime_error("the no-change run fetched " + std::to_string(timed.served.bytes) + " bytes");
            }
            // No-change runs are ranked by whole wall time, not by own time.
            if (!bestNoChange || timed.run.seconds < bestNoChange->run.seconds)
            {
                bestNoChange = timed;
            }
        }

        const Timed& full = *bestFull;
        std::printf("full run (best of %d by own time): %.2f s, %zu files, %.1f MiB fetched, peak memory %.1f MiB\n",
                    rounds, full.run.seconds, full.served.fetched.size(), MiB(full.served.bytes),
                    full.run.peakKiB / 1024.0);
        std::printf("  children: %.2f s in %d starts (%s)\n", full.children.seconds, full.children.count(),
                    StartsText(full.children).c_str());
        std::printf("  own time without the children: %.2f s, of which the update-service request (test service) "
                    "%.2f s\n",
                    full.own(), full.updateService);
        std::printf("curl + 7zz x of the same files (best of %d): %.2f s (curl %.2f s, 7zz x %.2f s)\n", rounds,
                    bestTools->seconds(), bestTools->curl, bestTools->unpack);
        // Both ratios share the tools' best time as their denominator.
        std::printf("ratio own time / (curl + 7zz x): %.3f (goal: at most 1.1); whole run / (curl + 7zz x): %.3f\n",
                    full.own() / bestTools->seconds(), full.run.seconds / bestTools->seconds());
        const Timed& none = *bestNoChange;
        std::printf("no-change run (best of %d): %.3f s (own %.3f s, children %.3f s in %d starts), %zu requests "
                    "(%zu answered 304), %llu bytes fetched, peak memory %.1f MiB (goal: well under a second)\n",
                    rounds, none.run.seconds, none.own(), none.children.seconds, none.children.count(),
                    none.served.requests, none.served.notModified,
                    static_cast<unsigned long long>(none.served.bytes), none.run.peakKiB / 1024.0);
        return 0;
    }
    catch (const std::exception& e)
    {
        // Any failure, including a failed Check or a downloader error, ends with exit code 1.
        std::cerr << "benchmark failed: " << e.what() << std::endl;
        return 1;
    }
}
