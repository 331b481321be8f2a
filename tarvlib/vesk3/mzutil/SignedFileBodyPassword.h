#pragma once

#include <string>

namespace tarvlib::vesk3
{
    // The password of encoding-1 signed-file bodies. A setting: the default is the password
    // the repository's producer uses; SetSignedFileBodyPassword replaces it for the process
    // (call it before any signed file is read; reads are not synchronised with it).
    const std::string& SignedFileBodyPassword();
    void SetSignedFileBodyPassword(std::string password);

    inline constexpr const char* kDefaultSignedFileBodyPassword = "Qw7pLm2Rx9TzK4vNc8HbYe3J";
} // namespace tarvlib::vesk3
