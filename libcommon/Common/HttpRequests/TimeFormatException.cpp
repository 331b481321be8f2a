/*
 * Defines the virtual destructor out of line, so the vtable is emitted here.
 */
#include "Common/HttpRequests/TimeFormatException.h"

namespace Common::HttpRequests
{
    TimeFormatException::~TimeFormatException() = default;
}
