/*
 * Fetches one repository file to a destination path: from a file: URL by a bounded copy, or from
 * an http(s) URL through the Session's connection. SyncFile creates the destination's directories
 * and chooses the path. The HTTP path runs RetryingGet, whose Run loop calls Attempt, sorts each
 * status into done, retry or failure, and pauses between retries until a retry budget runs out.
 * Both paths can record the size and SHA-256 of what they wrote in a PackageDigestCache. Each HTTP
 * attempt adds its traffic to the Session counters, and session.connection must be set before any
 * HTTP fetch.
 */
#include "tarvlib/vesk3/SyncFile.h"

#include "tarvlib/base/ErrorCategory.h"
#include "tarvlib/base/FileDescriptor.h"
#include "tarvlib/base/FormatExceptionDetail.h"
#include "tarvlib/base/TimeConvert.h"
#include "tarvlib/crypto/BackgroundDigest.h"
#include "tarvlib/crypto/MultiDigest.h"
#include "tarvlib/file/ModifiedTime.h"
#include "tarvlib/file/Remove.h"
#include "tarvlib/http/HttpConnectionException.h"
#include "tarvlib/http/HttpRequest.h"
#include "tarvlib/logging/LogStream.h"
#include "tarvlib/vesk3/BandwidthLimiter.h"
#include "tarvlib/vesk3/PackageDigestCache.h"
#include "tarvlib/vesk3/Pause.h"
#include "tarvlib/vesk3/Session.h"
#include "tarvlib/vesk3/SyncUrls.h"
#include "tarvlib/vesk3/TempFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <iomanip>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tarvlib::vesk3
{
    namespace
    {
        using tarvlib::logging::LogLevel;
        using TimePoint = std::chrono::system_clock::time_point;

        // Size of the copy buffer; each read asks for at most this much or for what is left below
        // maxSize.
        constexpr std::size_t kCopyChunk = 65536;

        std::string Describe(const std::exception& e)
        {
            return tarvlib::string::FormatExceptionDetail::CharTraits<char>::ToString(e);
        }

        // "2024-05-01 12:00:00Z".
        std::string UtcText(TimePoint time)
        {
            const std::tm utc = tarvlib::time::TimeConvert::ToStdTm(time);
            std::ostringstream text;
            text << std::put_time(&utc, "%F %TZ");
            return text.str();
        }

        // 2000 -> "2s", 250 -> "250ms".
        std::string PauseText(std::int64_t milliseconds)
        {
            // Only values strictly above 1000 switch to whole seconds, truncated: 1000 gives
            // "1000ms" and 2500 gives "2s".
            return milliseconds > 1000 ? std::to_string(milliseconds / 1000) + "s" : std::to_string(milliseconds) + "ms";
        }

        const std::error_category& CategoryOf(const std::error_code& error)
        {
            // Errors of the system or generic category are reported through the library's own
            // category; any other category is kept as it is.
            const bool systemError = error.category() == std::system_category() || error.category() == std::generic_category();
            return systemError ? tarvlib::string::TarvlibErrorCategory() : error.category();
        }

        // Remembers the measure of a file just written, when every byte of it was measured.
        void RememberWritten(PackageDigestCache* digests, const std::filesystem::path& file, std::uint64_t size,
                             tarvlib::crypto::MultiDigest digest)
        {
            // A digest whose byte count differs from the file size (a partial measure) is not
            // stored.
            if (digests != nullptr && digest.byteCount == size)
            {
                digests->Written(file, PackageMetadata{size, digest.hexDigest(tarvlib::crypto::Sha256)});
            }
        }

        // The request path of a url below the connection's base URL.
        std::string RelativeToConnection(const Session& session, const std::string& url)
        {
            if (!session.connection)
            {
                throw std::logic_error("Error: no http connection: cannot make new HTTP request");
            }
            const std::string& base = session.connection->BaseUrl();
            if (url.size() < base.size())
            {
                throw std::logic_error("get_url_relative_to() called with url shorter than base");
            }
            if (url.compare(0, base.size(), base) != 0)
            {
                throw std::logic_error("get_url_relative_to() called with unrelated URLs");
            }
            std::string path = url.substr(base.size());
            if (path.starts_with('/'))
            {
                path.erase(0, 1);
            }
            return path;
        }

        // One run of HttpGetWithRetry: its counts and what each attempt decided.
        class RetryingGet
        {
        public:
            // Every reference member points at an argument of HttpGetWithRetry, so the object
            // lives only for that call.
            RetryingGet(Session& session, const std::string& url, std::uint64_t maxSize, bool exactSize,
                        const std::filesystem::path& downloadPath, const std::optional<std::filesystem::path>& cachedPath,
                        TimePoint cachedTime, const std::optional<std::string>& verificationAuthority,
                        PackageDigestCache* digests)
                : session_(session), url_(url), maxSize_(maxSize), exactSize_(exactSize), downloadPath_(downloadPath),
                  cachedPath_(cachedPath), cachedTime_(cachedTime), verificationAuthority_(verificationAuthority),
                  digests_(digests)
            {
            }

            std::uint64_t Run()
            {
                // Each pass makes one attempt. Done returns the size, Failed throws through Fail,
                // and Retry, including an attempt that threw, goes through WaitOrGiveUp, which
                // either pauses or throws.
                for (;;)
                {
                    // Reset on every pass, so only an attempt answered with 202 waits
                    // notReadyWaitMs; every other retry waits errorRetryWaitMs.
                    pause_ = session_.errorRetryWaitMs;
                    Outcome outcome;
                    try
                    {
                        outcome = Attempt();
                    }
                    catch (const tarvlib::http::HttpConnectionException& e)
                    {
                        TARVLIB_LOG(LogLevel::Warning) << "Error connecting to CDN server " << url_
                                                       << ": caught exception: " << Describe(e)
                                                       << ", we will not retry this url";
                        // A connection-level failure ends the download at once, with the status of
                        // the last attempt that got one (0 if none did).
                        Fail();
                    }
                    catch (const std::exception& e)
                    {
                        // Any other exception counts as one error, including "too big", a size
                        // mismatch and a missing connection, and the attempt is retried.
                        ++errors_;
                        TARVLIB_LOG(LogLevel::Warning) << "Error syncing " << url_ << ": caught exception: " << Describe(e);
                    }
                    if (outcome.kind == Outcome::Done)
                    {
                        return outcome.size;
                    }
                    if (outcome.kind == Outcome::Failed)
                    {
                        Fail();
                    }
                    WaitOrGiveUp();
                }
            }

        private:
            // What one attempt decided; an exception counts as Retry.
            struct Outcome
            {
                enum Kind
                {
                    Retry,
                    Done,
                    Failed,
                } kind = Retry;
                std::uint64_t size = 0;
            };

            // Adds a request's traffic to the Session when its attempt ends, however it ends.
            class TrafficCount
            {
            public:
                // Reads the request's byte counts in the destructor, so an attempt that throws
                // after Perform still adds its traffic.
                TrafficCount(Session& session, const tarvlib::http::HttpRequest& request)
                    : session_(session), request_(request)
                {
                }
                ~TrafficCount()
                {
                    session_.bytesSent += request_.SentBytes();
                    session_.bytesReceived += request_.ReceivedBytes();
                }
                TrafficCount(const TrafficCount&) = delete;
                TrafficCount& operator=(const TrafficCount&) = delete;

            private:
                Session& session_;
                const tarvlib::http::HttpRequest& request_;
            };

            Outcome Attempt()
            {
                const std::string path = RelativeToConnection(session_, url_);
                tarvlib::http::HttpRequest request(session_.connection->connection, "GET", path);
                const TrafficCount traffic(session_, request);
                // The first attempt is conditional when a cached copy exists. After a rejected
                // 304, useCache_ turns false and later attempts ask for the whole file.
                const bool conditional = cachedPath_ && useCache_;
                if (conditional)
                {
                    request.SetIfModifiedSince(cachedTime_);
                }
                // The header goes out only when the Session's source is an update cache and the
                // caller gave an authority.
                if (session_.updateCache && verificationAuthority_)
                {
                    request.SetVerificationAuthority(*verificationAuthority_);
                }
                request.SetDownloadFile(downloadPath_);
                request.SetMaxBodySize(maxSize_);
                // Every attempt writes the file from its start, so each one is measured afresh.
                std::optional<tarvlib::crypto::BackgroundDigest> hashing;
                if (digests_ != nullptr)
                {
                    hashing.emplace(tarvlib::crypto::Sha256);
                    // The observer sees the body pieces as they arrive and feeds them to a
                    // background SHA-256; the lambda refers to hashing, which lives until Attempt
                    // returns.
                    request.SetBodyObserver([&hashing](std::string_view piece) { hashing->Update(piece); });
                }
                const int status = request.Perform();
                // Kept so that a later Fail can quote the last status received.
                lastStatus_ = status;

                // A 304 to an unconditional request matches none of the branches below except the
                // last, and counts as an error.
                if (status == 304 && conditional)
                {
                    return NotModified(request);
                }
                // 202 means the update cache does not have the file yet. It is counted against
                // notReadyRetries instead of errorRetries, and the next pause is notReadyWaitMs.
                if (status == 202)
                {
                    ++notReady_;
                    pause_ = session_.notReadyWaitMs;
                    TARVLIB_LOG(LogLevel::Info) << "GET " << url_ << ": " << status << " (not yet available in Update Cache)";
                    return {};
                }
                if (status >= 200 && status <= 299)
                {
                    const std::uint64_t size = Downloaded(request, status);
                    if (hashing)
                    {
                        // The digest is taken only after Downloaded accepted the file, and it is
                        // recorded only if its byte count matches the file size.
                        RememberWritten(digests_, downloadPath_, size, hashing->Finish());
                    }
                    return {Outcome::Done, size};
                }
                // Client errors are final: the download fails without a retry.
                if (status >= 400 && status <= 499)
                {
                    TARVLIB_LOG(LogLevel::Error) << "GET " << url_ << ": " << status << (status == 404 ? " (not found)" : "");
                    return {Outcome::Failed};
                }
                // Any status not handled above, such as 5xx, counts as one error and is retried.
                ++errors_;
                TARVLIB_LOG(LogLevel::Warning) << "Error syncing " << url_ << ": " << status;
                return {};
            }

            Outcome NotModified(const tarvlib::http::HttpRequest& request)
            {
                const std::optional<TimePoint> serverTime = request.GetLastModified();
                // Times less than one second apart count as equal: a cached 12:00:00.4 and a
                // server 12:00:00 differ by 0.4 s, so the cached file is reused.
                if (serverTime && std::chrono::abs(*serverTime - cachedTime_) <= std::chrono::nanoseconds(999999999))
                {
                    tarvlib::filesystem::RemoveFile(downloadPath_);
                    // The download path becomes a hard link to the cached file, so the caller
                    // finds the content at downloadPath. A size of 0 is returned because nothing
                    // was transferred.
                    std::filesystem::create_hard_link(*cachedPath_, downloadPath_);
                    TARVLIB_LOG(LogLevel::Info) << "GET " << url_ << ": " << 304 << " (not modified since "
                                                << UtcText(*serverTime) << ")";
                    return {Outcome::Done, 0};
                }
                // A Last-Modified of the epoch itself is treated like a missing header.
                if (!serverTime || serverTime->time_since_epoch().count() == 0)
                {
                    TARVLIB_LOG(LogLevel::Warning)
                        << "GET " << url_ << ": discarding cached file: server did not include Last-Modified header";
                }
                else
                {
                    TARVLIB_LOG(LogLevel::Warning) << "GET " << url_ << ": discarding cached file: cached modtime "
                                                   << UtcText(cachedTime_) << " != server modtime " << UtcText(*serverTime);
                }
                ++errors_;
                // The next attempt drops If-Modified-Since and fetches the whole file.
                useCache_ = false;
                return {};
            }

            std::uint64_t Downloaded(const tarvlib::http::HttpRequest& request, int status)
            {
                // A hostile or broken server must neither fill the disk nor hand the loaders a
                // file larger than the repository's limits.
                if (request.BodyLimitExceeded())
                {
                    throw std::runtime_error("Cannot sync " + url_ + ": too big");
                }
                if (const auto serverTime = request.GetLastModified())
                {
                    // The file gets the server's time, which is what a later conditional request
                    // reads back as its cachedTime.
                    tarvlib::filesystem::SetModifiedTime(downloadPath_, *serverTime);
                }
                const std::uint64_t size = std::filesystem::file_size(downloadPath_);
                // With exactSize, maxSize is the required size: a 1000-byte file expected to be
                // 1024 bytes throws, and the attempt is retried.
                if (exactSize_ && size != maxSize_)
                {
                    throw std::runtime_error("Size mismatch: Content-Length " + std::to_string(size) +
                                             " != expected size " + std::to_string(maxSize_));
                }
                TARVLIB_LOG(LogLevel::Info) << "GET " << url_ << ": " << status << " (" << size << " bytes)";
                return size;
            }

            void WaitOrGiveUp()
            {
                const auto notReadyLimit = static_cast<std::uint32_t>(session_.notReadyRetries);
                const auto errorLimit = static_cast<std::uint32_t>(session_.errorRetries);
                // The budgets allow that many retries beyond the first failure: with errorRetries
                // 4, the fifth counted error throws, so five attempts fail before the download
                // gives up.
                if (notReady_ > notReadyLimit || errors_ > errorLimit)
                {
                    TARVLIB_LOG(LogLevel::Warning)
                        << "Giving up after " << (notReady_ > notReadyLimit ? notReady_ : errors_) << " attempts";
                    Fail();
                }
                TARVLIB_LOG(LogLevel::Warning) << "Waiting " << PauseText(pause_)
                                               << " before retry after attempts: " << (notReady_ + errors_);
                // The pause is the one set by this attempt: notReadyWaitMs after a 202, otherwise
                // errorRetryWaitMs.
                PauseFor(pause_);
            }

            [[noreturn]] void Fail() const
            {
                // Every give-up and final failure ends in this one message, carrying the last
                // status received.
                throw std::runtime_error("Error syncing " + url_ + ": " + std::to_string(lastStatus_));
            }

            Session& session_;
            const std::string& url_;
            const std::uint64_t maxSize_;
            const bool exactSize_;
            const std::filesystem::path& downloadPath_;
            const std::optional<std::filesystem::path>& cachedPath_;
            const TimePoint cachedTime_;
            const std::optional<std::string>& verificationAuthority_;
            PackageDigestCache* const digests_;
            // Counted separately: a 202 raises only notReady_, while exceptions, rejected 304s and
            // unexpected statuses raise only errors_.
            std::uint32_t notReady_ = 0;
            std::uint32_t errors_ = 0;
            bool useCache_ = true;
            int lastStatus_ = 0;
            std::int64_t pause_ = 0;
        };
    } // namespace

    std::uint64_t SyncFile(Session& session, const std::string& url, std::uint64_t maxSize, bool exactSize,
                           const std::filesystem::path& destination,
                           const std::optional<std::filesystem::path>& cachedPath,
                           const std::optional<std::string>& verificationAuthority, PackageDigestCache* digests)
    {
        if (destination.has_parent_path())
        {
            // A bare file name has no parent, so nothing is created for it.
            std::filesystem::create_directories(destination.parent_path());
        }
        if (IsFileUrl(url))
        {
            SyncFromFileUrl(url, maxSize, destination, digests);
            // For a file URL the returned size is read back from the committed destination.
            return std::filesystem::file_size(destination);
        }
        if (!IsHttpUrl(url) && !IsHttpsUrl(url))
        {
            throw std::logic_error("Invalid sync url (neither file nor https): " + url);
        }
        // The limiter stays alive for the whole HTTP download below. A file URL returns before it
        // is made.
        const BandwidthLimiter limiter(session.bandwidthLimit, session.bytesReceived);
        if (cachedPath)
        {
            std::error_code error;
            const TimePoint cachedTime = tarvlib::filesystem::GetModifiedTime(*cachedPath, error);
            // If the cached file's time cannot be read, the download runs unconditionally, as if
            // no cached file had been given.
            if (!error)
            {
                return HttpGetWithRetry(session, url, maxSize, exactSize, destination, cachedPath, cachedTime,
                                        verificationAuthority, digests);
            }
        }
        return HttpGetWithRetry(session, url, maxSize, exactSize, destination, std::nullopt, TimePoint{},
                                verificationAuthority, digests);
    }

    void SyncFromFileUrl(const std::string& url, std::uint64_t maxSize, const std::filesystem::path& destination,
                         PackageDigestCache* digests)
    {
        const std::filesystem::path source = FileUrlToPath(url);
        TempFileWriter writer(destination);
        // Non-blocking open: a FIFO without a writer must not hang the sync (its size cannot
        // be read, so it is refused as too big below).
        tarvlib::raii::FileDescriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (!input)
        {
            throw std::system_error(errno, tarvlib::string::TarvlibErrorCategory(), "Cannot sync " + url + ": open failed");
        }
        std::error_code sizeError;
        // A size that cannot be read is set to the maximum, so the "too big" check below rejects
        // it first; the system error only surfaces when maxSize is itself the maximum.
        std::uint64_t size = std::filesystem::file_size(source, sizeError);
        if (sizeError)
        {
            size = std::numeric_limits<std::uint64_t>::max();
        }
        if (size > maxSize)
        {
            throw std::runtime_error("Cannot sync " + url + ": too big");
        }
        if (sizeError)
        {
            throw std::system_error(sizeError.value(), CategoryOf(sizeError), "Failed to sync " + url);
        }
        std::uint64_t total = 0;
        // With no cache to fill, the digest is created with no algorithms.
        tarvlib::crypto::MultiDigest digest(digests != nullptr ? tarvlib::crypto::Sha256 : 0);
        std::vector<char> buffer(kCopyChunk);
        // The copy stops at maxSize or at end of file, whichever comes first.
        while (total < maxSize)
        {
            // Never more than the limit, even from a file that grows meanwhile.
            const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), maxSize - total));
            const ssize_t got = ::read(input.Get(), buffer.data(), wanted);
            // A read interrupted by a signal is simply retried.
            if (got < 0 && errno == EINTR)
            {
                continue;
            }
            if (got < 0)
            {
                // A copy cut short by a read error must not pass as the whole file.
                throw std::system_error(errno, tarvlib::string::TarvlibErrorCategory(), "Failed to sync " + url);
            }
            if (got == 0)
            {
                break;
            }
            writer.Write(buffer.data(), static_cast<std::size_t>(got));
            digest.update(buffer.data(), static_cast<std::size_t>(got));
            total += static_cast<std::uint64_t>(got);
        }
        writer.Flush();
        // The descriptor is closed after the flush and before Commit, so Commit only happens after
        // both have returned.
        tarvlib::raii::Close(writer.Descriptor());
        writer.Commit();
        // Records the measure under the final destination path, after the commit.
        RememberWritten(digests, destination, total, std::move(digest));
        TARVLIB_LOG(LogLevel::Info) << "Copied " << source << ": " << total << " bytes";
    }

    std::uint64_t HttpGetWithRetry(Session& session, const std::string& url, std::uint64_t maxSize, bool exactSize,
                                   const std::filesystem::path& downloadPath,
                                   const std::optional<std::filesystem::path>& cachedPath,
                                   std::chrono::system_clock::time_point cachedTime,
                                   const std::optional<std::string>& verificationAuthority,
                                   PackageDigestCache* digests)
    {
        // A fresh RetryingGet per call, so its retry counts and its use of the cache start anew
        // for each file.
        return RetryingGet(session, url, maxSize, exactSize, downloadPath, cachedPath, cachedTime, verificationAuthority,
                           digests)
            .Run();
    }
} // namespace tarvlib::vesk3
