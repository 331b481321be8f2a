/*
 * Makes test certificates by running make_pki.py under python3 and hands out paths into the folder
 * it fills. The shared set is built once into a cache folder named after the script's modification
 * time. It is built under a file lock, in a work folder that is marked complete and then renamed
 * into place, so a half-made set is never taken as ready. TestPki::shared holds that folder for
 * the whole process. copyTo and makeCertificate let a test extend a private copy of it.
 */
#include "tests/support/TestPki.h"

#include "tests/support/ChildProcess.h"

#include <sys/file.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace TestSupport
{
    namespace
    {
        // TARVEX_TEST_SUPPORT_DIR and TARVEX_TEST_PKI_CACHE are string macros given at build time.
        const std::string script = std::string(TARVEX_TEST_SUPPORT_DIR) + "/make_pki.py";

        std::string readAll(const std::string& path)
        {
            std::ifstream in(path, std::ios::binary);
            if (!in)
            {
                throw std::runtime_error("cannot read " + path);
            }
            std::ostringstream content;
            content << in.rdbuf();
            return content.str();
        }

        void runScript(const std::vector<std::string>& arguments)
        {
            std::vector<std::string> argv{ script };
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            ChildOptions options;
            options.timeout = std::chrono::minutes(5);
            const auto outcome = runProgram("/usr/bin/python3", argv, options);
            // A child that did not exit normally counts as a failure, as does a nonzero exit code.
            // arguments.at(0) is the subcommand, "default" or "cert", which names the failing run.
            if (!outcome.exited || outcome.exitCode != 0)
            {
                throw std::runtime_error("make_pki.py failed for " + arguments.at(0) + ": " + outcome.err);
            }
        }

        // The cache is keyed by the script's modification time, so editing the script makes
        // a fresh PKI; a lock keeps parallel test processes from making it twice.
        std::string sharedDir()
        {
            const fs::path cache = TARVEX_TEST_PKI_CACHE;
            fs::create_directories(cache);
            // The raw tick count of the script's modification time names the folder, so an edited
            // script gets a new folder and older folders are left as they are.
            const auto stamp = std::to_string(fs::last_write_time(script).time_since_epoch().count());
            const fs::path dir = cache / ("pki-" + stamp);
            const std::string lockPath = (cache / "lock").string();
            int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            // flock blocks until no other test process holds the lock, and the lock is held across
            // the whole check-and-generate step.
            if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
            {
                throw std::runtime_error("cannot lock " + lockPath);
            }
            // The "complete" marker is written only after the script succeeded, so a folder left
            // by an interrupted run is deleted and made again.
            if (!fs::exists(dir / "complete"))
            {
                fs::remove_all(dir);
                // The work folder is named after this process's pid and cleared first. The final
                // rename makes the finished set appear under its cache name in one step.
                const fs::path work = cache / ("work-" + std::to_string(::getpid()));
                fs::remove_all(work);
                runScript({ "default", work.string() });
                std::ofstream(work / "complete") << "ok\n";
                fs::rename(work, dir);
            }
            ::close(lock);
            return dir.string();
        }
    } // namespace

    std::string Credential::certPem() const { return readAll(certPath); }
    std::string Credential::keyPem() const { return readAll(keyPath); }

    const TestPki& TestPki::shared()
    {
        // Function-local static: built on the first call, with initialization that is safe across
        // threads, and then reused for the life of the process.
        static const TestPki pki(sharedDir());
        return pki;
    }

    Credential TestPki::credential(const std::string& name) const
    {
        // Only the certificate file's existence is checked; the key path is returned unchecked.
        Credential c{ path(name + ".crt"), path(name + ".key") };
        if (!fs::exists(c.certPath))
        {
            throw std::invalid_argument("no test certificate named " + name);
        }
        return c;
    }

    std::string TestPki::path(const std::string& fileName) const { return (fs::path(dir_) / fileName).string(); }

    Credential TestPki::makeCertificate(const std::string& folder, const std::string& name, const CertOptions& options)
    {
        // Builds the script's arguments. For example, name "extra", issuer "inter-rsa" and SAN
        // "DNS:localhost" give: cert <folder> extra --key rsa2048 --issuer inter-rsa --san
        // DNS:localhost.
        std::vector<std::string> args{ "cert", folder, name, "--key", options.keyKind };
        if (!options.issuer.empty())
        {
            args.insert(args.end(), { "--issuer", options.issuer });
        }
        if (options.ca)
        {
            args.emplace_back("--ca");
        }
        if (options.expired)
        {
            args.emplace_back("--expired");
        }
        if (!options.commonName.empty())
        {
            args.insert(args.end(), { "--cn", options.commonName });
        }
        for (const auto& san : options.subjectAltNames)
        {
            args.insert(args.end(), { "--san", san });
        }
        runScript(args);
        // The returned paths are built from folder and name and are not checked for existence.
        return Credential{ (fs::path(folder) / (name + ".crt")).string(), (fs::path(folder) / (name + ".key")).string() };
    }

    TestPki TestPki::copyTo(const std::string& folder)
    {
        fs::create_directories(folder);
        // overwrite_existing lets a repeated copy into the same folder replace the files already
        // there.
        fs::copy(shared().dir(), folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        return TestPki(folder);
    }
} // namespace TestSupport
