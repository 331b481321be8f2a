/*
 * Shared body of main. runMain installs terminateHandler, resets SIGCHLD to its default action and
 * calls the program's entry function. Each exception that escapes is turned into one line on
 * standard error and a distinct exit code. terminateHandler covers termination that runMain cannot
 * catch: it writes a raw backtrace to descriptor 2, names any active exception by rethrowing it,
 * then aborts.
 */
#include "Common/Main/Main.h"

#include "Common/Exceptions/IException.h"

#include <csignal>
#include <cstdlib>
#include <exception>
#include <execinfo.h>
#include <iostream>
#include <new>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

namespace Common::Main
{
    namespace
    {
        // Frame count for terminateHandler's backtrace; the header documents this limit of 15.
        constexpr int backtraceDepth = 15;

        int report(const std::string& line, int code)
        {
            std::cerr << line << '\n' << std::flush;
            return code;
        }

        int critical(const char* typeName, const std::exception& e, int code)
        {
            return report(std::string("Critical unhandled ") + typeName + " error, " + e.what(), code);
        }

        // Rethrowing is the only way to learn the type behind an exception_ptr. IException and
        // std::system_error come before std::exception because both derive from it and would
        // otherwise be caught by the general clause.
        void describeCurrentException(const std::exception_ptr& current)
        {
            try
            {
                std::rethrow_exception(current);
            }
            catch (const Common::Exceptions::IException& e)
            {
                std::cerr << "IException thrown and not caught: " << e.what_with_location() << '\n';
            }
            catch (const std::system_error& e)
            {
                std::cerr << "std::system_error thrown and not caught: " << e.code() << ": " << e.what() << '\n';
            }
            catch (const std::exception& e)
            {
                std::cerr << "std::exception thrown and not caught: " << e.what() << '\n';
            }
            catch (...)
            {
                std::cerr << "Non-std::exception thrown and not caught\n";
            }
            std::cerr << std::flush;
        }
    } // namespace

    void terminateHandler()
    {
        void* frames[backtraceDepth];
        // count is the number of frames actually captured, at most backtraceDepth.
        const int count = ::backtrace(frames, backtraceDepth);
        ::backtrace_symbols_fd(frames, count, 2);
        // current_exception is null when terminate was reached without an active exception, so
        // only the backtrace is written then.
        if (const auto current = std::current_exception())
        {
            describeCurrentException(current);
        }
        // Aborting instead of returning keeps the [[noreturn]] promise made by the header.
        std::abort();
    }

    int runMain(int argc, char** argv, const EntryFunction& entry)
    {
        // Installed before entry runs, so termination from anywhere inside the program goes
        // through the handler.
        std::set_terminate(terminateHandler);
        // A parent that ignores SIGCHLD hands that on through exec; children would then be
        // reaped by the kernel and their exit codes lost to us.
        std::signal(SIGCHLD, SIG_DFL);
        try
        {
            return entry(argc, argv);
        }
        catch (const Common::Exceptions::IException& e)
        {
            // IException must precede the std::exception clause, because it derives from
            // std::runtime_error; its line carries the throw location.
            return report("IException thrown and not caught: " + e.what_with_location(), IExceptionEscaped);
        }
        catch (const std::bad_alloc& e)
        {
            // The clauses run from specific to general. Putting the std::exception clause earlier
            // would send these types to code 60 instead of their own codes.
            return critical("std::bad_alloc", e, BadAllocEscaped);
        }
        catch (const std::bad_cast& e)
        {
            // "bad_case" is the text every program has always printed; log readers match it.
            return critical("std::bad_case", e, BadCastEscaped);
        }
        catch (const std::bad_typeid& e)
        {
            return critical("std::bad_typeid", e, BadTypeidEscaped);
        }
        catch (const std::bad_exception& e)
        {
            return critical("std::bad_exception", e, BadExceptionEscaped);
        }
        catch (const std::out_of_range& e)
        {
            // out_of_range and invalid_argument derive from std::logic_error, and overflow_error
            // from std::runtime_error, so each must stay above the std::exception clause.
            return critical("std::out_of_range", e, OutOfRangeEscaped);
        }
        catch (const std::invalid_argument& e)
        {
            return critical("std::invalid_argument", e, InvalidArgumentEscaped);
        }
        catch (const std::overflow_error& e)
        {
            return critical("std::overflow_error", e, OverflowErrorEscaped);
        }
        catch (const std::ios_base::failure& e)
        {
            return critical("std::ios_base::failure", e, IosBaseFailureEscaped);
        }
        catch (const std::exception& e)
        {
            return critical("std::exception", e, StdExceptionEscaped);
        }
        catch (...)
        {
            // Anything that does not derive from std::exception, such as a thrown int, ends here
            // with code 61.
            return report("Critical unhandled error. No information available.", UnknownExceptionEscaped);
        }
    }
} // namespace Common::Main
