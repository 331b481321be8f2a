#pragma once

#include "tarvlib/http/CurlCallbacks.h"
#include "tarvlib/http/CurlHandles.h"
#include "tarvlib/http/CurlOption.h"
#include "tarvlib/http/ResponseData.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tarvlib::http
{
    // The libcurl side of a request.
    struct RequestState
    {
        CurlEasy handle;
        // Request header lines added so far; empty when none.
        CurlStringList headers;
        // Applied in this order by Perform.
        std::vector<PendingOption> pendingOptions;
        ResponseData response;
        // Empty: the body is collected in memory.
        std::filesystem::path downloadFile;
        // Most body bytes the download file takes; none: no limit.
        std::optional<std::uint64_t> maxBodySize;
        // Sees the body bytes stored into the download file; empty: none.
        BodyObserver bodyObserver;
    };
} // namespace tarvlib::http
