/*
 * Keeps the signed-file body password in one function-local static, created from the default on
 * first use; the getter returns a reference to it, so a later set changes what earlier references
 * read.
 */
#include "tarvlib/vesk3/mzutil/SignedFileBodyPassword.h"

#include <utility>

namespace tarvlib::vesk3
{
    namespace
    {
        std::string& Password()
        {
            static std::string password = kDefaultSignedFileBodyPassword;
            return password;
        }
    } // namespace

    const std::string& SignedFileBodyPassword()
    {
        return Password();
    }

    void SetSignedFileBodyPassword(std::string password)
    {
        Password() = std::move(password);
    }
} // namespace tarvlib::vesk3
