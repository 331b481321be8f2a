#pragma once

#include "tarvlib/base/FileDescriptor.h"
#include "tarvlib/vesk3/ConfinedDirectory.h"

#include <string>
#include <string_view>

namespace tarvlib::vesk3
{
    // Writes one file in a ConfinedDirectory through a temporary file beside it
    // ("~<name>~<pid>~<counter>.tmp", created with O_EXCL and O_NOFOLLOW) that Commit renames
    // over the name within the same opened directory. A link already sitting under the name
    // is replaced, never followed. Uncommitted, the temporary file is removed on destruction.
    class ConfinedFileWriter
    {
    public:
        // The file gets the process's default creation mode. Throws std::system_error (errno).
        ConfinedFileWriter(ConfinedDirectory directory, std::string name);
        ~ConfinedFileWriter();
        ConfinedFileWriter(const ConfinedFileWriter&) = delete;
        ConfinedFileWriter& operator=(const ConfinedFileWriter&) = delete;

        // Writes all of `data`; throws std::system_error (errno, EIO for a write that stores
        // nothing) on a failed write.
        void Write(std::string_view data);
        // Closes the temporary file and renames it over the name; throws std::system_error.
        void Commit();

        std::filesystem::path Target() const { return directory_.Path() / name_; }

    private:
        ConfinedDirectory directory_;
        std::string name_;
        std::string tempName_;
        tarvlib::raii::FileDescriptor fd_;
        bool committed_ = false;
    };
} // namespace tarvlib::vesk3
