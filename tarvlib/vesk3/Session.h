#pragma once

#include "tarvlib/crypto/TrustStore.h"
#include "tarvlib/vesk3/PackageDigestCache.h"
#include "tarvlib/vesk3/SessionConnection.h"
#include "tarvlib/vesk3/Suite.h"
#include "tarvlib/vesk3/Supplement.h"
#include "tarvlib/vesk3/WalkProgress.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarvlib::vesk3
{
    // The state of one synchronisation: settings, trust stores, counters, the documents parsed
    // so far and the HTTP connection. The caller owns it, writes the settings into the members
    // after construction and lends it to the library for one call at a time; it is not locked.
    class Session
    {
    public:
        // Copies the directories and loads both trust stores from them; a loading failure
        // propagates and leaves no object.
        explicit Session(std::vector<std::filesystem::path> trustDirs);
        ~Session();
        Session(const Session&) = delete;
        Session& operator=(const Session&) = delete;

        std::vector<std::filesystem::path> trustDirs;
        // Packages smaller than this are downloaded whole, without a delta attempt.
        std::uint64_t deltaMinimumSize = 102400;
        // Delta flavour of the remote repository: 1, 2 or 3 ("delta", "delta-2", "delta-3").
        std::uint16_t deltaVersion = 1;

        std::string userAgent;
        // Empty: no proxy; "environment:": the proxy of the process environment; else the address.
        std::string proxy;
        std::string proxyExtra; // carried into the connection settings, read by nobody
        std::string proxyUser;
        std::string proxyPassword; // clear text; the caller deobfuscates a stored one first
        // The source is an update cache: only then is X-Verification-Authority sent.
        bool updateCache = false;
        // caPath is given to the connection as the CA bundle of the update cache.
        bool useCaPath = false;
        std::filesystem::path caPath;
        // Kilobits (1024 bits) per second; 0: no limit. Limits 1 to 7 count as no limit too.
        std::uint64_t bandwidthLimit = 0;
        std::int32_t connectTimeoutMs = 30000;
        std::int32_t overallTimeoutMs = 600000;
        std::int64_t errorRetryWaitMs = 250;
        std::int32_t errorRetries = 4;     // failed attempts tolerated per file
        std::int64_t notReadyWaitMs = 2000;
        std::int32_t notReadyRetries = 180; // "not yet available" answers tolerated per file

        // Counters; they only grow.
        std::uint64_t bytesSent = 0;
        std::uint64_t bytesReceived = 0;
        std::uint64_t suitesDownloaded = 0;
        std::uint64_t suiteBytes = 0;
        std::uint64_t supplementsDownloaded = 0;
        std::uint64_t supplementFailures = 0; // supplements whose refresh fell back to the stored copy
        std::uint64_t supplementBytes = 0;
        std::uint64_t packagesDownloaded = 0;
        std::uint64_t packageBytes = 0;
        std::uint64_t deltasDownloaded = 0;
        std::uint64_t deltaBytes = 0;
        std::uint64_t deltaSavedBytes = 0;

        // Checks certificate dates: for files just downloaded.
        tarvlib::crypto::TrustStore trustStore;
        // Ignores certificate dates: for files already in the repository.
        tarvlib::crypto::TrustStore storedTrustStore;

        // Documents parsed during this session, by file name. std::map keeps references to its
        // elements valid while others are added.
        std::map<std::string, Suite> suites;
        std::map<std::string, Supplement> supplements;

        // Package files measured during this session: each unchanged package is hashed once.
        PackageDigestCache packageDigests;

        // Made by the sync driver for an http(s) source and kept for later syncs of the same URL.
        std::unique_ptr<SessionConnection> connection;

        WalkProgress progress;
        // Called after each suite, supplement and package of a walk when set.
        std::function<void(const WalkProgress&)> progressCallback;
    };
} // namespace tarvlib::vesk3
