#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tarvlib::vesk3
{
    class PackageDigestCache;
    class Session;

    // Fetches one repository file to `destination` (normally a TempFile's temporary path that
    // the caller commits after its own checks), creating its parent directories.
    //  - "file:" urls: SyncFromFileUrl.
    //  - "http://" and "https://" urls: HttpGetWithRetry on the Session's connection, made
    //    conditional on the cached copy's modification time when a cached path is given and
    //    can be examined; the Session's bandwidth limit pauses after the download.
    // Both hold the body to maxSize: a larger one fails ("Cannot sync <url>: too big"); with
    // exactSize an HTTP body must be exactly maxSize long. Returns the bytes placed at the
    // destination; 0 when a "not modified" answer linked the cached copy there. Other urls throw
    // std::logic_error "Invalid sync url (neither file nor https): <url>".
    // With `digests`, the size and SHA-256 of the bytes placed at the destination are taken as
    // they are written and remembered there (PackageDigestCache::Written), so that the check of
    // the file after the transfer does not read it again.
    std::uint64_t SyncFile(Session& session, const std::string& url, std::uint64_t maxSize, bool exactSize,
                           const std::filesystem::path& destination,
                           const std::optional<std::filesystem::path>& cachedPath,
                           const std::optional<std::string>& verificationAuthority,
                           PackageDigestCache* digests = nullptr);

    // Copies the file a "file:" url names to the destination (through a temporary file and a
    // rename), 64 KiB at a time and at most maxSize bytes. Throws std::system_error "Cannot sync
    // <url>: open failed", std::runtime_error "Cannot sync <url>: too big" for a source larger
    // than maxSize (or whose size cannot be read), std::system_error "Failed to sync <url>".
    // With `digests`, the copy is measured on the way as for SyncFile.
    void SyncFromFileUrl(const std::string& url, std::uint64_t maxSize, const std::filesystem::path& destination,
                         PackageDigestCache* digests = nullptr);

    // Downloads the url into downloadPath with GET requests on the Session's connection (the url
    // must lie below the connection's base URL), retrying:
    //  - 304 to a conditional request whose Last-Modified is within a second of cachedTime:
    //    the download path becomes a hard link to the cached copy; returns 0;
    //  - 202 ("not yet available in Update Cache"): waits notReadyWaitMs, at most
    //    notReadyRetries times;
    //  - 2xx: the file takes the Last-Modified time when one is sent; returns its size;
    //  - 4xx, and transfer failures (HttpConnectionException): fail at once;
    //  - anything else, a body beyond the limits, other exceptions: a failed attempt, retried
    //    after errorRetryWaitMs, at most errorRetries times.
    // Failure throws std::runtime_error "Error syncing <url>: <last status>". The verification
    // authority is sent only in update-cache mode. Adds every request's traffic to the Session's
    // bytesSent and bytesReceived. With `digests`, each attempt hashes its body on a second
    // thread as it arrives, and the successful one is remembered there for the download path.
    std::uint64_t HttpGetWithRetry(Session& session, const std::string& url, std::uint64_t maxSize, bool exactSize,
                                   const std::filesystem::path& downloadPath,
                                   const std::optional<std::filesystem::path>& cachedPath,
                                   std::chrono::system_clock::time_point cachedTime,
                                   const std::optional<std::string>& verificationAuthority,
                                   PackageDigestCache* digests = nullptr);
} // namespace tarvlib::vesk3
