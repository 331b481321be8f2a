#pragma once

#include "Common/Exceptions/IException.h"

namespace Common::XmlUtilities
{
    // A document that is not well-formed XML, or is nested deeper than allowed.
    class XmlUtilitiesException : public Common::Exceptions::IException
    {
    public:
        using Common::Exceptions::IException::IException;
        ~XmlUtilitiesException() override;
    };
} // namespace Common::XmlUtilities
