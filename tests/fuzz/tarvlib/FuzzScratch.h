#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <unistd.h>

namespace FuzzSupport
{
    // A private folder below the temp directory, made on first use and removed when the process
    // ends. Readers that only take paths get their input through files in it.
    inline const std::filesystem::path& ScratchFolder()
    {
        struct Folder
        {
            std::filesystem::path path;
            Folder()
            {
                std::string pattern = (std::filesystem::temp_directory_path() / "tarvex-fuzz.XXXXXX").string();
                if (::mkdtemp(pattern.data()) == nullptr)
                {
                    std::abort();
                }
                path = pattern;
            }
            ~Folder()
            {
                std::error_code ignored;
                std::filesystem::remove_all(path, ignored);
            }
            Folder(const Folder&) = delete;
            Folder& operator=(const Folder&) = delete;
        };
        static const Folder folder;
        return folder.path;
    }

    // Writes the bytes to a file of the scratch folder, replacing it, and returns its path.
    inline std::filesystem::path WriteScratchFile(const std::string& name, std::string_view bytes)
    {
        const std::filesystem::path path = ScratchFolder() / name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush())
        {
            std::abort(); // the scratch folder itself failed: no fault of the input
        }
        return path;
    }

    // Splits one fuzz input into two: a little-endian u32 length of the first part (cut to what
    // is there), the first part, then the rest as the second part.
    inline std::pair<std::string_view, std::string_view> SplitInput(std::string_view input)
    {
        if (input.size() < 4)
        {
            return { {}, input };
        }
        std::uint32_t length = 0;
        for (int i = 3; i >= 0; --i)
        {
            length = (length << 8) | static_cast<unsigned char>(input[static_cast<std::size_t>(i)]);
        }
        input.remove_prefix(4);
        const std::size_t first = std::min<std::size_t>(length, input.size());
        return { input.substr(0, first), input.substr(first) };
    }
} // namespace FuzzSupport
