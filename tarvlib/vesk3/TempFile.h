#pragma once

#include <filesystem>

namespace tarvlib::vesk3
{
    // Names a temporary path beside a target ("~<name>~<thread id>~<counter>.tmp" in the
    // target's directory). The owner fills the temporary file by its own means; Commit renames
    // it over the target in one step. An uncommitted TempFile removes its temporary file when
    // destroyed, so the target keeps its previous content.
    class TempFile
    {
    public:
        explicit TempFile(const std::filesystem::path& target);
        virtual ~TempFile();

        TempFile(TempFile&& other) noexcept;
        TempFile& operator=(TempFile&& other) noexcept;
        TempFile(const TempFile&) = delete;
        TempFile& operator=(const TempFile&) = delete;

        // Renames the temporary file over the target; tries 5 times, 100 ms apart, then throws
        // std::system_error. Does nothing once committed.
        void Commit();

        const std::filesystem::path& Target() const { return target_; }
        const std::filesystem::path& TempPath() const { return tempPath_; }
        bool Committed() const { return committed_; }

    protected:
        // Removes the temporary file unless committed; never throws.
        void RemoveUncommitted() noexcept;

    private:
        std::filesystem::path target_;
        std::filesystem::path tempPath_;
        bool committed_ = false;
    };
} // namespace tarvlib::vesk3
