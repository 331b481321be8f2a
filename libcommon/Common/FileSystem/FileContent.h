#pragma once

#include <string>
#include <utility>

namespace Common::FileSystem
{
    // The bytes of a file to be written atomically. A type of its own, made only explicitly,
    // because the atomic-write calls take a path and a content that are both text and that
    // their two spellings order differently: passing them the wrong way round must not
    // compile.
    struct FileContent
    {
        explicit FileContent(std::string bytes) : text(std::move(bytes)) {}
        std::string text;
    };
} // namespace Common::FileSystem
