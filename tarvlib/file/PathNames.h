#pragma once

#include <filesystem>
#include <string>

namespace tarvlib::filesystem
{
    // The path's text with every backslash turned into a forward slash: the stored form of a zip
    // entry name. A leading slash stays.
    std::string GenericString(const std::filesystem::path& path);

    // The key under which the zip writer records an entry name: "." and empty elements dropped,
    // every character upper-cased (classic locale), any leading root removed. ./Dir/./file.txt
    // and dir/FILE.TXT both give DIR/FILE.TXT. Malformed UTF-8 throws
    // std::filesystem::filesystem_error "Cannot convert character sequence" (EILSEQ).
    std::filesystem::path ToUtf8Path(const std::filesystem::path& path);
} // namespace tarvlib::filesystem
