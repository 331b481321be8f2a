#pragma once

#include "Common/Exceptions/IException.h"

namespace Common::DownloadReport
{
    // A report text that does not parse as a download report.
    class DownloadReportParseException : public Common::Exceptions::IException
    {
    public:
        explicit DownloadReportParseException(const std::string& message) : IException(message) {}
        ~DownloadReportParseException() override;
    };
} // namespace Common::DownloadReport
