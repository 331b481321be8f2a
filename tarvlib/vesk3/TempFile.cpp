/*
 * Gives each TempFile a unique temporary name beside its target, renames that file over the target
 * on Commit with a few retries, and deletes it on destruction otherwise. Moves hand both paths to
 * the new object and clear them in the source, so only one object ever cleans up a given temporary
 * file.
 */
#include "tarvlib/vesk3/TempFile.h"

#include "tarvlib/base/ErrorCategory.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <system_error>
#include <thread>

namespace tarvlib::vesk3
{
    namespace
    {
        constexpr int kCommitTries = 5;
        constexpr std::chrono::milliseconds kCommitPause{100};

        // Shared by all threads; the atomic increment keeps two TempFiles for the same target from
        // getting the same name, even on one thread.
        std::atomic<std::uint64_t> tempFileCounter{0};

        std::filesystem::path TempPathFor(const std::filesystem::path& target)
        {
            const std::uint64_t number = ++tempFileCounter;
            std::ostringstream name;
            name << '~' << target.filename().string() << '~' << std::this_thread::get_id() << '~' << number
                 << ".tmp";
            // The temporary name stays in the target's directory, so the rename in Commit never
            // has to cross file systems.
            return target.parent_path() / name.str();
        }
    } // namespace

    TempFile::TempFile(const std::filesystem::path& target) : target_(target), tempPath_(TempPathFor(target))
    {
    }

    TempFile::~TempFile()
    {
        RemoveUncommitted();
    }

    TempFile::TempFile(TempFile&& other) noexcept
        : target_(std::move(other.target_)), tempPath_(std::move(other.tempPath_)), committed_(other.committed_)
    {
        // A cleared tempPath_ makes the moved-from object's destructor skip the removal.
        other.target_.clear();
        other.tempPath_.clear();
    }

    TempFile& TempFile::operator=(TempFile&& other) noexcept
    {
        if (this != &other)
        {
            // The file this object still holds, if uncommitted, is removed before it takes over
            // the other's paths, since nothing else would delete it afterwards.
            RemoveUncommitted();
            target_ = std::move(other.target_);
            tempPath_ = std::move(other.tempPath_);
            committed_ = other.committed_;
            other.target_.clear();
            other.tempPath_.clear();
        }
        return *this;
    }

    void TempFile::Commit()
    {
        if (committed_)
        {
            return;
        }
        for (int attempt = 1;; ++attempt)
        {
            // On success the target is replaced in one step. On failure, errno is kept for the
            // exception thrown after the last attempt.
            if (std::rename(tempPath_.c_str(), target_.c_str()) == 0)
            {
                committed_ = true;
                return;
            }
            const int error = errno;
            // With 5 tries the loop pauses four times, about 400 ms in all, before throwing with
            // the errno of the final rename.
            if (attempt == kCommitTries)
            {
                throw std::system_error(error, tarvlib::string::TarvlibErrorCategory(),
                                        "Failed to commit " + tempPath_.string() + " to " + target_.string());
            }
            // sleep_for resumes after a signal for the time that remains.
            std::this_thread::sleep_for(kCommitPause);
        }
    }

    void TempFile::RemoveUncommitted() noexcept
    {
        // An empty tempPath_ marks a moved-from object, which has nothing to remove.
        if (!committed_ && !tempPath_.empty())
        {
            std::error_code ignored;
            std::filesystem::remove(tempPath_, ignored);
        }
    }
} // namespace tarvlib::vesk3
