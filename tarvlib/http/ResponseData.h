#pragma once

#include <cstdint>
#include <string>

namespace tarvlib::http
{
    // The result of a performed request.
    struct ResponseData
    {
        std::int32_t status = 0;
        // Empty when the body went to a download file.
        std::string body;
        // Every header line libcurl delivered, interim and proxy blocks included, in arrival
        // order, each with its line ending.
        std::string headerBlock;
    };
} // namespace tarvlib::http
