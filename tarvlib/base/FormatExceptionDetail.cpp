/*
 * Builds the one-line exception description by walking the chain of nested exceptions recursively
 * into a stream. ToString and ToStream share the same writer, so both produce identical text; the
 * only difference is whether a string is built or an existing stream is written.
 */
#include "tarvlib/base/FormatExceptionDetail.h"

#include <sstream>

namespace tarvlib::string
{
    namespace
    {
        void WriteOneLine(std::ostream& out, const char* text)
        {
            for (const char* c = text; *c != '\0'; ++c)
            {
                // Each CR or LF becomes one blank, so a "\r\n" pair yields two blanks.
                out << ((*c == '\n' || *c == '\r') ? ' ' : *c);
            }
        }

        void WriteWithNested(std::ostream& out, const std::exception& e)
        {
            WriteOneLine(out, e.what());
            try
            {
                // Throws the nested exception only if e also derives from std::nested_exception
                // and holds one; otherwise nothing is thrown and the recursion ends.
                std::rethrow_if_nested(e);
            }
            catch (const std::exception& nested)
            {
                out << "; nested: ";
                WriteWithNested(out, nested);
            }
            catch (...)
            {
                // A nested exception not derived from std::exception has no text, and nothing
                // further can be unwrapped from it.
                out << "; nested: unknown exception";
            }
        }
    } // namespace

    std::string FormatExceptionDetail::CharTraits<char>::ToString(const std::exception& e)
    {
        std::ostringstream out;
        WriteWithNested(out, e);
        return out.str();
    }

    void FormatExceptionDetail::CharTraits<char>::ToStream(std::ostream& out, const std::exception& e)
    {
        WriteWithNested(out, e);
    }
} // namespace tarvlib::string
