/*
 * Converts a download report to and from the JSON text of the DownloadStatusReport protobuf
 * message. fromReport copies each field, product and warehouse component into the message and has
 * MessageUtility write it as JSON; toReport parses the text with the protobuf JSON parser and
 * copies the fields back. Product statuses pass through one shared table of in-memory and schema
 * values in both directions, and the repository status through its text form from
 * RepositoryStatus. baseDowngraded takes no part in either direction.
 */
#include "Common/DownloadReport/DownloadReport.h"

#include "Common/DownloadReport/DownloadReport.pb.h"
#include "Common/DownloadReport/DownloadReportParseException.h"
#include "Common/Logging/LoggingMacros.h"
#include "Common/ProtobufUtil/MessageUtility.h"

#include <google/protobuf/util/json_util.h>

#include <array>
#include <utility>

namespace Common::DownloadReport
{
    namespace
    {
        using SchemaStatus = ZylDownloaderProto::ProductStatusReport::ProductStatus;

        const log4cplus::Logger& logger()
        {
            // Function-local static: the logger is looked up once, on the first call, and shared
            // by later calls.
            static const log4cplus::Logger instance = Common::Logging::getInstance("DownloadReport");
            return instance;
        }

        // In-memory product status and the value the report file carries for it.
        constexpr std::array<std::pair<ProductReport::ProductStatus, SchemaStatus>, 7> productStatusTable{ {
            { ProductReport::UpToDate, ZylDownloaderProto::ProductStatusReport::UPTODATE },
            { ProductReport::Upgraded, ZylDownloaderProto::ProductStatusReport::UPGRADED },
            { ProductReport::Uninstalled, ZylDownloaderProto::ProductStatusReport::UNINSTALLED },
            { ProductReport::UninstallFailed, ZylDownloaderProto::ProductStatusReport::UNINSTALLFAILED },
            { ProductReport::SyncFailed, ZylDownloaderProto::ProductStatusReport::SYNCFAILED },
            { ProductReport::InstallFailed, ZylDownloaderProto::ProductStatusReport::INSTALLFAILED },
            { ProductReport::VerifyFailed, ZylDownloaderProto::ProductStatusReport::VERIFYFAILED },
        } };

        // Linear scan over the seven pairs of the table. A value with no pair, such as an integer
        // cast into the enum, is written as SYNCFAILED, so a status added to ProductStatus also
        // needs a pair in the table.
        SchemaStatus toSchemaStatus(ProductReport::ProductStatus status)
        {
            for (const auto& [inMemory, inFile] : productStatusTable)
            {
                if (inMemory == status)
                {
                    return inFile;
                }
            }
            return ZylDownloaderProto::ProductStatusReport::SYNCFAILED;
        }

        // The reverse scan: a schema value with no pair reads back as SyncFailed. With all seven
        // pairs present, each in-memory status comes back unchanged from fromReport followed by
        // toReport.
        ProductReport::ProductStatus fromSchemaStatus(SchemaStatus status)
        {
            for (const auto& [inMemory, inFile] : productStatusTable)
            {
                if (inFile == status)
                {
                    return inMemory;
                }
            }
            return ProductReport::SyncFailed;
        }
    } // namespace

    // Only the two lists are replaced; the status, times, texts and both flags of this report keep
    // their values.
    void DownloadReport::copyProductsAndComponentsFrom(const DownloadReport& other)
    {
        products = other.products;
        warehouseComponents = other.warehouseComponents;
    }

    std::string DownloadReport::fromReport(const DownloadReport& report)
    {
        ZylDownloaderProto::DownloadStatusReport message;
        message.set_starttime(report.startTime);
        message.set_finishtime(report.finishTime);
        // The status goes out as its text, not its number: DOWNLOADFAILED is written as
        // "DOWNLOADFAILED", and UNSPECIFIED as "UNSPECIFIED".
        message.set_status(repositoryStatusToString(report.status));
        message.set_errordescription(report.description);
        message.set_zylerror(report.zylError);
        message.set_urlsource(report.urlSource);

        for (const auto& product : report.products)
        {
            auto* entry = message.add_products();
            entry->set_rigidname(product.rigidName);
            entry->set_productname(product.name);
            entry->set_installedversion(product.installedVersion);
            // downloadedVersion goes into the schema's downloadversion field, which is the field
            // toReport reads it back from.
            entry->set_downloadversion(product.downloadedVersion);
            entry->set_errordescription(product.errorDescription);
            entry->set_productstatus(toSchemaStatus(product.productStatus));
        }

        for (const auto& component : report.warehouseComponents)
        {
            auto* entry = message.add_warehousecomponents();
            entry->set_rigidname(component.rigidName);
            entry->set_productname(component.productName);
            entry->set_installedversion(component.installedVersion);
            entry->set_warehouseversion(component.warehouseVersion);
        }

        message.set_supplementonlyupdate(report.supplementOnly);
        return Common::ProtobufUtil::MessageUtility::protoBuf2Json(message);
    }

    std::tuple<int, std::string> DownloadReport::CodeAndSerialize(const DownloadReport& report)
    {
        // The code is the status value itself: a report with status DOWNLOADFAILED gives 107
        // together with its JSON text.
        return { report.getExitCode(), fromReport(report) };
    }

    DownloadReport DownloadReport::toReport(const std::string& serialisedReport)
    {
        ZylDownloaderProto::DownloadStatusReport message;
        google::protobuf::util::JsonParseOptions options;
        // Keys the message does not define are skipped rather than failing the parse.
        options.ignore_unknown_fields = true;
        // Enum texts in the JSON, such as a product status, must match the schema's names exactly
        // in case.
        options.case_insensitive_enum_parsing = false;
        const auto status = google::protobuf::util::JsonStringToMessage(serialisedReport, &message, options);
        if (!status.ok())
        {
            // Only a fixed text goes out at ERROR; the parser's own message, which can quote the
            // input, goes to DEBUG.
            LOGERROR(logger(), "Failed to load DownloadReport serialized string");
            LOGDEBUG(logger(), status.ToString());
            throw DownloadReportParseException("Failed to load DownloadReport from string");
        }

        DownloadReport report;
        report.startTime = message.starttime();
        report.finishTime = message.finishtime();
        // A missing status and a text that names no status both give UNSPECIFIED, e.g. "success"
        // written in lower case.
        report.status = message.has_status() ? repositoryStatusFromString(message.status()) : UNSPECIFIED;
        report.description = message.errordescription();
        report.zylError = message.zylerror();
        report.urlSource = message.urlsource();
        // baseDowngraded is not set here and keeps its default false.
        report.supplementOnly = message.supplementonlyupdate();

        for (const auto& entry : message.products())
        {
            ProductReport product;
            product.rigidName = entry.rigidname();
            product.name = entry.productname();
            product.installedVersion = entry.installedversion();
            product.downloadedVersion = entry.downloadversion();
            product.errorDescription = entry.errordescription();
            product.productStatus = fromSchemaStatus(entry.productstatus());
            report.products.push_back(std::move(product));
        }

        for (const auto& entry : message.warehousecomponents())
        {
            // Brace initialisation fills the members in declaration order (rigidName, productName,
            // warehouseVersion, installedVersion), so reordering the struct's members would
            // silently swap the two versions here.
            report.warehouseComponents.push_back(WarehouseComponent{
                entry.rigidname(), entry.productname(), entry.warehouseversion(), entry.installedversion() });
        }
        return report;
    }
} // namespace Common::DownloadReport
