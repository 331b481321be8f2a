#pragma once

#include "tarvlib/vesk3/Suite.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tarvlib::vesk3
{
    class Repo;
    class Session;

    // Size limits of downloaded repository files; packages must be exactly their ref's size.
    inline constexpr std::uint64_t kMaxDocumentSize = 262144; // suites and supplements
    inline constexpr std::uint64_t kMaxDeltaSize = 104857600;

    // "vesk3." + name + "_" + version + "." + nonce + ".dat". Throws std::logic_error
    // "Cannot calculate SuiteFilename: missing name/version/nonce" when one is empty.
    std::string SuiteFilename(const Suite& suite);

    // Refreshes one supplement into tempPath (a TempFile's temporary path beside the stored
    // supplement) and enters the supplement to use into the Session's supplements. Returns true
    // when the temporary file is to be committed. When a stored copy loads, a failed download,
    // a download that fails verification or names another supplement, or one with an older
    // timestamp is refused with a warning: supplementFailures grows, the stored copy is used and
    // false is returned. Without a usable stored copy those failures propagate. An unchanged
    // supplement (a "not modified" answer) is verified again and used, and false is returned:
    // the stored copy stays, and tempPath (then a second link to it) is not to be committed.
    bool SyncSupplement(const Repo& repo, Session& session, const std::string& fileName, const std::string& url,
                        const std::filesystem::path& tempPath);

    // Calls fetch with "file:" + the secondary path when that names a regular file; true when it
    // succeeded. A failure is logged ("Error syncing from mirror: ...") and gives false.
    bool SyncFromSecondary(const std::optional<std::filesystem::path>& secondaryPath,
                           const std::function<void(const std::string& url)>& fetch);

    // Copies a newly stored file over the secondary path, when there is one; failures are logged.
    void CopyToSecondary(const std::filesystem::path& localPath, const std::optional<std::filesystem::path>& secondaryPath);
} // namespace tarvlib::vesk3
