// Throws the exception its first argument names out of its entry function, so that a test
// can check the line on standard error and the exit code that the main wrapper gives. With
// "sigchld" it prints how its entry function finds SIGCHLD: "ignored" or "default".
#include "Common/Exceptions/IException.h"
#include "Common/Main/Main.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <ios>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <typeinfo>

namespace
{
    struct Base
    {
        virtual ~Base() = default;
    };
    struct Derived : Base
    {
    };

    [[noreturn]] void badCast()
    {
        // A plain Base is no Derived, so the reference cast throws std::bad_cast; the logic_error
        // is reached only if the cast succeeds.
        Base base;
        Base& reference = base;
        (void)dynamic_cast<Derived&>(reference);
        throw std::logic_error("dynamic_cast did not throw");
    }

    // Because the function is noexcept, an exception escaping thrower calls std::terminate with
    // that exception in flight instead of propagating to runMain; the terminate_* entries rely on
    // this.
    void throwFromNoexcept(const std::function<void()>& thrower) noexcept
    {
        thrower();
    }

    int entry(int argc, char** argv)
    {
        const std::map<std::string, std::function<void()>> throwers = {
            { "iexception", [] { throw Common::Exceptions::IException("base/modules/x.cpp", 12, "failed"); } },
            { "bad_alloc", [] { throw std::bad_alloc(); } },
            { "bad_cast", badCast },
            { "bad_typeid", [] { throw std::bad_typeid(); } },
            { "bad_exception", [] { throw std::bad_exception(); } },
            { "out_of_range", [] { throw std::out_of_range("index 9"); } },
            { "invalid_argument", [] { throw std::invalid_argument("bad value"); } },
            { "overflow_error", [] { throw std::overflow_error("too big"); } },
            { "ios_failure", [] { throw std::ios_base::failure("disk"); } },
            { "runtime_error", [] { throw std::runtime_error("plain"); } },
            { "int", [] { throw 42; } },
            { "terminate_system_error",
              [] { throwFromNoexcept([] { throw std::system_error(EACCES, std::generic_category(), "open"); }); } },
            { "terminate_iexception",
              [] { throwFromNoexcept([] { throw Common::Exceptions::IException("a.cpp", 3, "lost"); }); } },
            { "terminate_runtime_error", [] { throwFromNoexcept([] { throw std::runtime_error("lost"); }); } },
            { "terminate_int", [] { throwFromNoexcept([] { throw 1; }); } },
            { "terminate", [] { std::terminate(); } },
        };
        // With no argument the entry returns 7 without throwing, so the exit code comes straight
        // from the entry function.
        if (argc < 2)
        {
            return 7;
        }
        if (std::string(argv[1]) == "sigchld")
        {
            // Passing a null new action to sigaction only reads the current disposition; any
            // handler other than SIG_IGN prints "default".
            struct sigaction current = {};
            ::sigaction(SIGCHLD, nullptr, &current);
            std::printf("%s", current.sa_handler == SIG_IGN ? "ignored" : "default");
            return 0;
        }
        // map::at throws std::out_of_range for an unknown name, so a misspelt argument still
        // leaves through the wrapper as an out_of_range.
        throwers.at(argv[1])();
        return 0;
    }
} // namespace

int main(int argc, char** argv)
{
    // The process exit code is whatever runMain makes of entry's return value or of the exception
    // that escapes it.
    return Common::Main::runMain(argc, argv, entry);
}
