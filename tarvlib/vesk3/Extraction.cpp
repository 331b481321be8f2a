/*
 * Extracts package zips into a target directory and prunes what no package produced. ExtractTo
 * loads the symbol map, walks the repository and, for each package visited, loads its zip and
 * hands it to ExtractPackage with a filter that resolves symbolic paths. The key of every file
 * written or found up to date goes into one set shared by all packages. ExtractPackage checks each
 * entry's type and name, normalises its output path, skips files whose size and SHA-256 already
 * match, and streams the rest through a confined writer. Only after the whole walk returns does
 * PruneUnextractedFiles delete unlisted files and then empty directories.
 */
#include "tarvlib/vesk3/Extraction.h"

#include "tarvlib/base/FormatExceptionDetail.h"
#include "tarvlib/crypto/MultiDigest.h"
#include "tarvlib/file/TreeVisitor.h"
#include "tarvlib/logging/LogStream.h"
#include "tarvlib/vesk3/ConfinedDirectory.h"
#include "tarvlib/vesk3/ConfinedFileWriter.h"
#include "tarvlib/vesk3/PackageStore.h"
#include "tarvlib/vesk3/Repo.h"
#include "tarvlib/vesk3/Session.h"
#include "tarvlib/vesk3/Symbols.h"
#include "tarvlib/vesk3/Walk.h"
#include "tarvlib/zip/ZipReader.h"
#include "tarvlib/zip/mz/Attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace tarvlib::vesk3
{
    namespace
    {
        using tarvlib::logging::LogLevel;
        namespace fs = std::filesystem;
        using tarvlib::zip::mz_zip_file;

        // ExtractPackage allocates one read buffer of this size per package and reuses it for
        // every entry it writes.
        constexpr std::size_t kReadBufferSize = 65536;
        // Id and length of the hash extra field that holds an entry's SHA-256; IsUpToDate compares
        // these raw 32 bytes, not hex.
        constexpr uint16_t kSha256HashId = 23;
        constexpr uint16_t kSha256Size = 32;

        // Every refusal throws, so one bad entry stops the whole package and, through ExtractTo,
        // the run before any pruning.
        [[noreturn]] void RefuseEntry(const PackageRef& ref, const std::string& name, const std::string& reason)
        {
            throw std::runtime_error("Sync error: refusing entry '" + name + "' of package " + ref.src + ": " + reason);
        }

        bool HasDotDot(const fs::path& path)
        {
            // Compared per component, so names such as a..b or ..x pass and only an exact .. step
            // counts.
            for (const auto& component : path)
            {
                if (component == "..")
                {
                    return true;
                }
            }
            return false;
        }

        // Directories are skipped; links, devices, FIFOs and sockets refuse the package.
        bool IsDirectoryEntry(const PackageRef& ref, const std::string& name, const mz_zip_file& info)
        {
            // PosixModeOf turns the external attributes into a mode; masking with S_IFMT keeps
            // only the file type bits, so permission bits never affect the choice.
            const uint32_t type = tarvlib::zip::mz::PosixModeOf(info.external_fa, info.version_madeby) & S_IFMT;
            if (type == S_IFDIR)
            {
                return true;
            }
            if (type == S_IFLNK)
            {
                RefuseEntry(ref, name, "symbolic link");
            }
            // A type of 0 means the attributes carried no file type, and such an entry is treated
            // as a regular file.
            if (type != 0 && type != S_IFREG)
            {
                RefuseEntry(ref, name, "not a regular file");
            }
            return false;
        }

        void CheckEntryName(const PackageRef& ref, const std::string& name)
        {
            const fs::path asPath(name);
            // has_root_path catches /etc/x as well as names with a root name; an empty name would
            // make the output the decode path itself.
            if (name.empty() || asPath.has_root_path())
            {
                RefuseEntry(ref, name, "absolute or empty name");
            }
            if (HasDotDot(asPath))
            {
                RefuseEntry(ref, name, "'..' in name");
            }
        }

        // Inside the target: a lexically normal path that is relative and does not climb above it.
        bool StaysInsideTarget(const fs::path& normal)
        {
            // Example: a/../../x normalises to ../x, whose first component is .. and so is
            // refused; a/../b is b and stays. An empty path counts as inside.
            return !normal.has_root_path() && (normal.empty() || *normal.begin() != "..");
        }

        // Opens the existing file without following a link; -1 when there is none to compare.
        tarvlib::raii::FileDescriptor OpenExistingRegularFile(int directory, const std::string& name, int64_t size)
        {
            // O_NONBLOCK keeps a FIFO at this name from blocking the open, and the S_ISREG check
            // then rejects it; O_NOFOLLOW makes a link at the last component fail the open instead
            // of being read.
            tarvlib::raii::FileDescriptor fd(::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            struct stat status{};
            // A failed open, a non-regular file or a size other than the entry's uncompressed size
            // gives an empty descriptor, so no digest is computed for a file that cannot match.
            if (!fd || ::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size != size)
            {
                return tarvlib::raii::FileDescriptor();
            }
            return fd;
        }

        bool IsUpToDate(const ConfinedDirectory& directory, const std::string& name, const mz_zip_file& info)
        {
            tarvlib::raii::FileDescriptor fd = OpenExistingRegularFile(directory.Fd(), name, info.uncompressed_size);
            if (!fd)
            {
                return false;
            }
            tarvlib::crypto::MultiDigest digest(tarvlib::crypto::Sha256);
            digest.updateFromFd(fd.Get());
            const std::string stored = tarvlib::zip::GetHashExtraField(info, kSha256HashId, kSha256Size);
            // An entry without a stored SHA-256 yields an empty string and is therefore never up
            // to date, so it is rewritten on every run.
            return !stored.empty() && stored == digest.digest(tarvlib::crypto::Sha256);
        }

        // The zip layer bounds the entry: it ends it with a data error before delivering a byte
        // past the record's size, and checks size and CRC at its end, so a bad entry throws
        // here and is never committed.
        void WriteEntry(
            tarvlib::zip::ZipReader& reader,
            ConfinedDirectory directory,
            const std::string& fileName,
            std::vector<char>& buffer)
        {
            // The Closer below is declared after the entry, so it closes it on every exit path,
            // including when Read or the writer throws.
            tarvlib::zip::ZipEntry entry = reader.OpenCurrentEntry(false);
            struct Closer
            {
                tarvlib::zip::ZipEntry& entry;
                ~Closer() { entry.Close(); }
            } closer{entry};

            // The directory handle is moved into the writer; the caller gave up its
            // ConfinedDirectory for this entry.
            ConfinedFileWriter file(std::move(directory), fileName);
            while (true)
            {
                // The caller's buffer is reused so that each entry does not allocate 64 KiB again.
                const int32_t count = entry.Read(buffer.data(), static_cast<uint32_t>(buffer.size()));
                if (count < 0)
                {
                    // A negative count is a zip error code and is reported through the zip error
                    // category.
                    throw std::system_error(count, tarvlib::zip::ZipErrorCategory(),
                                            "tarvlib::vesk3::extract_package_to: error extracting from zip file");
                }
                if (count == 0)
                {
                    break;
                }
                file.Write(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
            }
            // Reached only after Read returned 0, that is after the zip layer finished its
            // end-of-entry checks.
            file.Commit();
        }

        void extract_package_to(Session& session, const SymbolMap& symbols, const Repo& repo, const PackageRef& ref,
                                const fs::path& target, std::set<fs::path>& extracted)
        {
            tarvlib::zip::ZipReader reader = LoadPackage(ref, repo.PackagePath(ref), session.packageDigests);
            // The filter ignores the entry name and rewrites the relative output path in place
            // through ResolveSymbol; its result decides whether the entry is kept.
            ExtractPackage(ref, reader, target, extracted, [&symbols](const fs::path&, fs::path& relative) {
                return ResolveSymbol(symbols, relative);
            });
        }
    } // namespace

    void ExtractTo(Session& session, const Repo& repo, const Config& config, const fs::path& target)
    {
        TARVLIB_LOG(LogLevel::Debug) << "ExtractTo(" << target.native() << ")";
        // Symbols are loaded before anything is created, so a failure there leaves the target
        // untouched.
        const SymbolMap symbols = load_symbols(session, repo, config);
        // Does nothing when the target exists; the target is never pruned itself.
        fs::create_directories(target);
        std::set<fs::path> extracted;
        WalkVisitors visitors;
        // Captures by reference: extracted collects keys across all packages, so a file kept by
        // one package is not pruned because another lacks it.
        visitors.onPackage = [&](const PackageRef& ref) { extract_package_to(session, symbols, repo, ref, target, extracted); };
        WalkRepository(session, repo, config, visitors);
        // Reached only when the walk returns normally; any thrown refusal skips pruning, so a
        // failed run deletes nothing.
        PruneUnextractedFiles(target, extracted);
    }

    fs::path NormalisePathKey(const fs::path& path)
    {
        // Bytes are kept as they are: the file system is case-sensitive, so Data.bin left over
        // from an older release is another file than the data.bin just written, and goes.
        fs::path rebuilt;
        // Example: t/./a/ iterates as t, ., a and an empty final element and is rebuilt as t/a;
        // t/x/../a keeps its .. step.
        for (const auto& component : path)
        {
            if (!component.empty() && component != ".")
            {
                rebuilt /= component;
            }
        }
        return rebuilt;
    }

    void ExtractPackage(
        const PackageRef& ref,
        tarvlib::zip::ZipReader& reader,
        const fs::path& target,
        std::set<fs::path>& extracted,
        const ExtractFilter& filter)
    {
        // Makes the Info line about the package appear once, and only if at least one entry really
        // has to be written.
        bool announced = false;
        std::vector<char> buffer(kReadBufferSize, 0);
        for (bool more = reader.GotoFirstEntry(); more; more = reader.GotoNextEntry())
        {
            const mz_zip_file info = reader.CurrentFileInfo();
            const std::string name(info.filename, info.filename_size);
            // The type is checked before the name, so directory entries are skipped without a name
            // check and a link or device refuses the package whatever its name.
            if (IsDirectoryEntry(ref, name, info))
            {
                continue;
            }
            CheckEntryName(ref, name);

            // The filter gets the raw entry name plus this joined path and may replace the path,
            // for example with a resolved symbol.
            fs::path relative = fs::path(ref.decodePath) / fs::path(name);
            const bool wanted = filter(fs::path(name), relative);
            // A decode path such as a/../b names b: the directories are opened one component
            // at a time, which needs the path without its ".." steps.
            const fs::path normal = relative.lexically_normal();
            if (!wanted || !StaysInsideTarget(normal))
            {
                TARVLIB_LOG(LogLevel::Warning)
                    << "NOT extracting " << name << " (" << relative.native() << "): filtered out";
                continue;
            }
            // From here on the normalised path is used for the key, the directory chain and the
            // file name.
            relative = normal;
            const fs::path output = target / relative;
            const std::string fileName = relative.filename().native();
            // Example: entry x/. with decode path d gives d/x/. , normalised to d/x/ with an empty
            // file name; entry . with no decode path normalises to . ; both refuse the package.
            if (fileName.empty() || fileName == "." || fileName == "..")
            {
                RefuseEntry(ref, name, "no file name");
            }
            // The key is recorded before the up-to-date check, so files left as they are stay
            // protected from the prune.
            extracted.insert(NormalisePathKey(output));

            // IsUpToDate looks the file up with openat relative to this directory's descriptor,
            // and the same handle is then moved into the writer.
            ConfinedDirectory directory = ConfinedDirectory::Open(target, relative.parent_path(), true);
            if (IsUpToDate(directory, fileName, info))
            {
                TARVLIB_LOG(LogLevel::Debug) << ref.src << ": " << output.native() << ": up to date";
                continue;
            }
            if (!announced)
            {
                TARVLIB_LOG(LogLevel::Info) << "Extracting package " << ref.src;
                announced = true;
            }
            TARVLIB_LOG(LogLevel::Info) << "Decoding " << output.native();
            // The directory is moved into WriteEntry and must not be used after this call.
            WriteEntry(reader, std::move(directory), fileName, buffer);
        }
    }

    void PruneUnextractedFiles(const fs::path& target, const std::set<fs::path>& extracted)
    {
        tarvlib::filesystem::TreeVisitor(target, [&](const fs::directory_entry& entry, int phase) {
            const fs::path& path = entry.path();
            // Each path has its own try, so a failed removal is logged as a warning and the walk
            // goes on with the next path.
            try
            {
                if (phase == 0)
                {
                    // Keys are inserted only for extracted files, so a directory's key never
                    // matches here.
                    if (extracted.count(NormalisePathKey(path)) != 0)
                    {
                        return;
                    }
                    // A link is judged by itself: a link to a directory is removed, not kept.
                    if (fs::is_directory(fs::symlink_status(path)))
                    {
                        return;
                    }
                    TARVLIB_LOG(LogLevel::Info) << "Purging " << path.native();
                    fs::remove(path);
                }
                else if (path != target && fs::is_directory(fs::symlink_status(path)) && fs::is_empty(path))
                {
                    // path != target keeps the target even when empty; symlink_status makes only
                    // real directories, not links to them, candidates for this removal.
                    TARVLIB_LOG(LogLevel::Info) << "Purging dir " << path.native() << "\\";
                    fs::remove(path);
                }
            }
            catch (const std::exception& e)
            {
                TARVLIB_LOG(LogLevel::Warning) << "Failed to purge " << path.native() << ": "
                                               << tarvlib::string::FormatExceptionDetail::CharTraits<char>::ToString(e);
            }
        });
    }
} // namespace tarvlib::vesk3
