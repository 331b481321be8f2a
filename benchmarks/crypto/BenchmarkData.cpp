/*
 * Builds inputs for the crypto benchmarks: pseudo-random data files and a signed product folder in
 * the layout the manifest check reads. MakeSignedFolder first creates a three-level PKI with the
 * openssl command-line tool. It then writes files spread over ten part directories, recording each
 * file's SHA-1 and SHA-256 both in a manifest body and in a sha256sums list, and finally signs one
 * manifest per part. Seeded generators make the content repeat from run to run, and Run throws on
 * any failing command, so setup stops at the first shell error.
 */
#include "BenchmarkData.h"

#include "tarvlib/crypto/Base64.h"
#include "tarvlib/crypto/MultiDigest.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace CryptoBenchmark
{
    namespace fs = std::filesystem;
    using namespace tarvlib::crypto;

    namespace
    {
        // File i lands in part i mod 10; with 25 files, parts 0 to 4 get three files each and
        // parts 5 to 9 get two.
        constexpr int subdirectories = 10;

        // A file that cannot be opened yields an empty string rather than an error.
        std::string ReadAll(const fs::path& path)
        {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            return content.str();
        }

        // Fills the buffer from a fast generator; the data only has to defeat compression.
        void Fill(std::string& buffer, std::mt19937_64& generator)
        {
            // Only whole 8-byte words are written. With a size that is not a multiple of 8, the
            // last 1 to 7 bytes keep their previous content; a 20-byte buffer has bytes 0 to 15
            // filled and 16 to 19 left as they were.
            for (std::size_t i = 0; i + 8 <= buffer.size(); i += 8)
            {
                const std::uint64_t value = generator();
                // Copies the word's bytes in host byte order.
                buffer.replace(i, 8, reinterpret_cast<const char*>(&value), 8);
            }
        }

        // root (RSA 3072) -> intermediate (P-384) -> signer (P-384), made with the openssl tool.
        void MakePki(const fs::path& dir)
        {
            // Only the directory is shell-quoted; the file names appended after it are fixed and
            // need no quoting.
            const std::string d = ShellQuote(dir.string()) + "/";
            // The extension file marks the intermediate as a CA that may sign certificates; the
            // signer gets no extension.
            const std::string ca = "printf 'basicConstraints=critical,CA:TRUE\\nkeyUsage=critical,keyCertSign\\n' > " + d + "ca.ext";
            Run(ca);
            // Every certificate is valid for two days only, and the manifest check tests validity
            // dates, so the folder must be verified within that window.
            Run("openssl req -x509 -newkey rsa:3072 -nodes -keyout " + d + "root.key -out " + d +
                "root.crt -subj /CN=bench-root -days 2 2>/dev/null");
            // The intermediate is issued first because the signer needs inter.crt and inter.key;
            // -CAcreateserial writes a serial file next to the issuing certificate.
            for (const auto& [name, issuer, ext] : { std::tuple{ "inter", "root", "-extfile " + d + "ca.ext" },
                                                     std::tuple{ "signer", "inter", std::string() } })
            {
                Run(std::string("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-384 -nodes -keyout ") + d + name +
                    ".key -out " + d + name + ".csr -subj /CN=bench-" + name + " 2>/dev/null");
                Run(std::string("openssl x509 -req -in ") + d + name + ".csr -CA " + d + issuer + ".crt -CAkey " + d +
                    issuer + ".key -CAcreateserial -days 2 " + ext + " -out " + d + name + ".crt 2>/dev/null");
            }
            // Only the root goes into the trust directory; the intermediate and signer travel
            // inside each manifest.
            fs::create_directories(dir / "trust");
            fs::copy_file(dir / "root.crt", dir / "trust" / "root.crt");
        }

        std::string CertificateLine(const fs::path& pemFile)
        {
            std::istringstream pem(ReadAll(pemFile));
            std::string line;
            std::string base64;
            while (std::getline(pem, line))
            {
                // Skips the PEM armour lines, which begin with five dashes, and joins the base64
                // body into a single line.
                if (line.rfind("-----", 0) != 0)
                {
                    base64 += line;
                }
            }
            return "#... cert " + base64 + "\n";
        }

        void WriteSignedManifest(const fs::path& pkiDir, const fs::path& manifest, const std::string& body)
        {
            const fs::path bodyFile = pkiDir / "body.txt";
            const fs::path signature = pkiDir / "body.sig";
            // The temporary stream is flushed and closed at the end of the statement, before
            // openssl reads the file.
            std::ofstream(bodyFile, std::ios::binary) << body;
            Run("openssl dgst -sha384 -sign " + ShellQuote((pkiDir / "signer.key").string()) + " -out " +
                ShellQuote(signature.string()) + " " + ShellQuote(bodyFile.string()));
            // Manifest layout: body, signature line, then the signer and intermediate
            // certificates. body.txt and body.sig are reused, so calls must not overlap.
            std::ofstream out(manifest, std::ios::binary);
            out << body << "#sig sha384 " << Base64Encode(ReadAll(signature)) << "\n"
                << CertificateLine(pkiDir / "signer.crt") << CertificateLine(pkiDir / "inter.crt");
        }
    } // namespace

    std::string ShellQuote(const std::string& value)
    {
        std::string quoted = "'";
        for (const char c : value)
        {
            // Each single quote becomes '\'' (close, escaped quote, reopen), so every byte reaches
            // the command literally; it's becomes 'it'\''s'.
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        return quoted + "'";
    }

    void Run(const std::string& commandLine)
    {
        // A nonzero status covers both a failing command and a shell that could not run it.
        if (std::system(commandLine.c_str()) != 0)
        {
            throw std::runtime_error("command failed: " + commandLine);
        }
    }

    double TimedRun(const std::string& commandLine)
    {
        const auto start = std::chrono::steady_clock::now();
        Run(commandLine);
        // Wall time on the steady clock, process start-up included.
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    void WriteDataFile(const fs::path& path, std::uint64_t bytes)
    {
        // Fixed seed, so every call writes the same bytes.
        std::mt19937_64 generator(42);
        std::string buffer(1 << 20, '\0');
        std::ofstream out(path, std::ios::binary);
        // Written in 1 MiB chunks, the last one cut short: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
        // Zero bytes still creates an empty file.
        for (std::uint64_t written = 0; written < bytes; written += buffer.size())
        {
            Fill(buffer, generator);
            out.write(buffer.data(), static_cast<std::streamsize>(std::min<std::uint64_t>(buffer.size(), bytes - written)));
        }
        // The stream's error state persists, so this flush reports a failure from any earlier
        // write too.
        if (!out.flush())
        {
            throw std::runtime_error("cannot write " + path.string());
        }
    }

    SignedFolder MakeSignedFolder(const fs::path& workDir, std::uint64_t files, std::uint64_t totalBytes)
    {
        const fs::path pki = workDir / "pki";
        fs::create_directories(pki);
        MakePki(pki);

        SignedFolder result{ workDir / "product", pki / "trust", workDir / "sha256sums.txt" };
        std::ofstream checksums(result.checksumList, std::ios::binary);
        std::vector<std::string> bodies(subdirectories);
        std::mt19937_64 generator(7);
        // Integer division drops the remainder: 10 files for 1005 bytes get 100 bytes each. The
        // max keeps 0 files from dividing by zero.
        const std::uint64_t fileSize = totalBytes / std::max<std::uint64_t>(files, 1);
        std::string content(fileSize, '\0');
        for (std::uint64_t i = 0; i < files; ++i)
        {
            const int subdirectory = static_cast<int>(i % subdirectories);
            const std::string directoryName = "part" + std::to_string(subdirectory);
            const std::string name = "file-" + std::to_string(i) + ".bin";
            const fs::path directory = result.folder / directoryName;
            fs::create_directories(directory);
            Fill(content, generator);
            std::ofstream(directory / name, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));

            MultiDigest digests(Sha1 | Sha256);
            digests.update(content);
            // The first part's files are listed by the root manifest, the others by their own.
            const std::string written = subdirectory == 0 ? directoryName + "/" + name : name;
            // Entry: quoted name, size and SHA-1 hex, followed by a #sha256 line.
            bodies[static_cast<std::size_t>(subdirectory)] += "\"" + written + "\" " + std::to_string(content.size()) + " " +
                                                             digests.hexDigest(Sha1) + "\n#sha256 " +
                                                             digests.hexDigest(Sha256) + "\n";
            // Uses the sha256sum line format of digest, two spaces and path.
            checksums << digests.hexDigest(Sha256) << "  " << (directory / name).string() << "\n";
        }
        // Creates the folder even when files is 0 and the loop made nothing.
        fs::create_directories(result.folder);
        WriteSignedManifest(pki, result.folder / "manifest.dat", bodies[0]);
        for (int subdirectory = 1; subdirectory < subdirectories; ++subdirectory)
        {
            const fs::path directory = result.folder / ("part" + std::to_string(subdirectory));
            // Parts beyond the file count are created empty and still get a signed manifest with
            // an empty body.
            fs::create_directories(directory);
            WriteSignedManifest(pki, directory / "manifest.dat", bodies[static_cast<std::size_t>(subdirectory)]);
        }
        return result;
    }
} // namespace CryptoBenchmark
