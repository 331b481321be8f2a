// The download report file: read back by the caller of the downloader. A text that is not a
// report is refused with DownloadReportParseException only, and an accepted report written out
// reads back the same and writes the same text again.
#include "tests/fuzz/FuzzCheck.h"
#include "tests/fuzz/FuzzEnvironment.h"

#include "Common/DownloadReport/DownloadReport.h"
#include "Common/DownloadReport/DownloadReportParseException.h"

namespace
{
    using Common::DownloadReport::DownloadReport;

    bool sameContent(const DownloadReport& a, const DownloadReport& b)
    {
        return a.status == b.status && a.description == b.description && a.zylError == b.zylError &&
               a.startTime == b.startTime && a.finishTime == b.finishTime && a.urlSource == b.urlSource &&
               a.products == b.products && a.warehouseComponents == b.warehouseComponents &&
               a.supplementOnly == b.supplementOnly && a.baseDowngraded == b.baseDowngraded;
    }
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size)
{
    FuzzSupport::discardLogRecords();
    DownloadReport report;
    try
    {
        report = DownloadReport::toReport(std::string(FuzzSupport::asText(data, size)));
    }
    catch (const Common::DownloadReport::DownloadReportParseException&)
    {
        return 0;
    }
    FUZZ_CHECK(!report.baseDowngraded);
    const auto [code, written] = DownloadReport::CodeAndSerialize(report);
    FUZZ_CHECK(code == report.getExitCode());
    const auto readBack = DownloadReport::toReport(written);
    FUZZ_CHECK(sameContent(readBack, report));
    FUZZ_CHECK(DownloadReport::fromReport(readBack) == written);
    return 0;
}
