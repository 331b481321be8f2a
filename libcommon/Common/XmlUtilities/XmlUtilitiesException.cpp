/*
 * Defines the exception's destructor out of line, its only member here.
 */
#include "Common/XmlUtilities/XmlUtilitiesException.h"

namespace Common::XmlUtilities
{
    XmlUtilitiesException::~XmlUtilitiesException() = default;
} // namespace Common::XmlUtilities
