/*
 * Defines the report parse exception's defaulted destructor out of line, in this source file.
 */
#include "Common/DownloadReport/DownloadReportParseException.h"

namespace Common::DownloadReport
{
    DownloadReportParseException::~DownloadReportParseException() = default;
} // namespace Common::DownloadReport
