/*
 * Tests DownloadReport's conversion to and from its JSON text. A default report writes every key
 * with UNSPECIFIED status, and a full report survives writing and reading except for
 * baseDowngraded, which is not written. Status names are matched exactly. Unparseable text throws
 * DownloadReportParseException and logs an error, and copyProductsAndComponentsFrom swaps only the
 * two lists. A python reader generated by protoc from the schema must read the written file field
 * for field.
 */
#include "Common/DownloadReport/DownloadReport.h"
#include "Common/DownloadReport/DownloadReportParseException.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

namespace
{
    using namespace Common::DownloadReport;

    // Fills every written field with a distinct value and gives the three products different
    // statuses, so a round trip checks each field and several status names; baseDowngraded is set
    // to show that it is dropped.
    DownloadReport sampleReport()
    {
        DownloadReport report;
        report.status = INSTALLFAILED;
        report.description = "Update failed";
        report.zylError = "lib text";
        report.startTime = "20261214 101010";
        report.finishTime = "20261214 101510";
        report.urlSource = "https://cdn.example/v3";
        report.products = {
            ProductReport{ "Base", "Wendra-Base-component", "2.0", "", "1.0", ProductReport::Upgraded },
            ProductReport{ "Old", "Old-line", "", "Uninstall failed", "0.9", ProductReport::UninstallFailed },
            ProductReport{ "AV", "Wendra-Plugin-AV", "3", "", "3", ProductReport::Uninstalled },
        };
        report.warehouseComponents = { WarehouseComponent{ "Wendra-Base-component", "Base", "2.0", "1.0" } };
        report.supplementOnly = true;
        report.baseDowngraded = true;
        return report;
    }

    // Generates the python reader of the schema into the directory; returns its folder.
    std::string protoc(const TestSupport::TempDir& dir)
    {
        const std::string generated = dir / "generated";
        std::filesystem::create_directories(generated);
        // The schema folder serves both as include path and as the parent of the single .proto
        // compiled.
        const auto outcome = TestSupport::runProgram(
            PROTOC_PROGRAM,
            { "-I", DOWNLOAD_REPORT_SCHEMA_DIR, "--python_out=" + generated,
              std::string(DOWNLOAD_REPORT_SCHEMA_DIR) + "/DownloadReport.proto" });
        // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function returning
        // a value. On failure the folder is still returned, and the later python run fails too.
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        return generated;
    }

    TEST(DownloadReportTest, newReportSerialisesAsUnspecifiedWithEveryKey)
    {
        // A default-constructed report must yield code 121 alongside its text.
        const auto [code, text] = DownloadReport::CodeAndSerialize(DownloadReport{});
        EXPECT_EQ(code, 121);
        const auto json = nlohmann::json::parse(text);
        EXPECT_EQ(json.at("status"), "UNSPECIFIED");
        EXPECT_EQ(json.at("supplementOnlyUpdate"), false);
        // json.at throws for a missing key, so each string key must be written even when empty.
        for (const char* key : { "startTime", "finishTime", "zylError", "errorDescription", "urlSource" })
        {
            EXPECT_EQ(json.at(key), "") << key;
        }
    }

    TEST(DownloadReportTest, writeAndReadKeepsEverythingButBaseDowngraded)
    {
        const DownloadReport original = sampleReport();
        // Products are written in list order with their status as a name; index 2 is the third
        // sample product.
        const auto json = nlohmann::json::parse(DownloadReport::fromReport(original));
        EXPECT_EQ(json.at("products").at(2).at("productStatus"), "UNINSTALLED");
        EXPECT_EQ(json.at("products").at(0).at("downloadVersion"), "2.0");
        EXPECT_FALSE(json.contains("baseDowngraded"));

        // The expected value clears baseDowngraded because the flag is not part of the written
        // text, so reading leaves it false.
        DownloadReport expected = original;
        expected.baseDowngraded = false;
        const DownloadReport back = DownloadReport::toReport(DownloadReport::fromReport(original));
        EXPECT_EQ(back.getStatus(), expected.getStatus());
        EXPECT_EQ(back.getDescription(), expected.getDescription());
        EXPECT_EQ(back.getZylError(), expected.getZylError());
        EXPECT_EQ(back.getStartTime(), expected.getStartTime());
        EXPECT_EQ(back.getFinishTime(), expected.getFinishTime());
        EXPECT_EQ(back.getSourceURL(), expected.getSourceURL());
        EXPECT_EQ(back.getProducts(), expected.getProducts());
        EXPECT_EQ(back.getWarehouseComponents(), expected.getWarehouseComponents());
        EXPECT_TRUE(back.isSupplementOnlyUpdate());
        EXPECT_FALSE(back.isBaseDowngraded());
    }

    TEST(DownloadReportTest, statusTextsAreExact)
    {
        // Status names must match case and spelling exactly. Lowercase "success", an empty string
        // and a missing key all read as UNSPECIFIED rather than failing.
        const std::vector<std::pair<std::string, RepositoryStatus>> table{
            { R"({"status": "SUCCESS"})", SUCCESS },
            { R"({"status": "CONNECTIONERROR"})", CONNECTIONERROR },
            { R"({"status": "success"})", UNSPECIFIED },
            { R"({"status": "UNSPECIFIED"})", UNSPECIFIED },
            { R"({"status": ""})", UNSPECIFIED },
            { R"({})", UNSPECIFIED },
        };
        for (const auto& [text, status] : table)
        {
            EXPECT_EQ(DownloadReport::toReport(text).getStatus(), status) << text;
        }
        // A status cast from 5 is written as UNSPECIFIED, while a named status is written as its
        // own name.
        EXPECT_EQ(repositoryStatusToString(static_cast<RepositoryStatus>(5)), "UNSPECIFIED");
        EXPECT_EQ(repositoryStatusToString(RESTARTNEEDED), "RESTARTNEEDED");
    }

    TEST(DownloadReportTest, productStatusesReadBackFromTheFileNumbering)
    {
        // Product status is read either as a name or as a number. A missing status reads as
        // UpToDate and number 3 as VerifyFailed. Unknown members, both inside a product and at top
        // level, are ignored.
        const auto report = DownloadReport::toReport(R"({"products": [
            {"rigidName": "a", "productStatus": "UNINSTALLED"},
            {"rigidName": "b", "productStatus": "SYNCFAILED"},
            {"rigidName": "c"},
            {"rigidName": "d", "productStatus": 3, "unknown": {"x": 1}}],
            "warehouseComponents": [{"rigidName": "a", "warehouseVersion": "1"}], "extra": true})");
        ASSERT_EQ(report.getProducts().size(), 4U);
        EXPECT_EQ(report.getProducts()[0].productStatus, ProductReport::Uninstalled);
        EXPECT_EQ(report.getProducts()[1].productStatus, ProductReport::SyncFailed);
        EXPECT_EQ(report.getProducts()[2].productStatus, ProductReport::UpToDate);
        EXPECT_EQ(report.getProducts()[3].productStatus, ProductReport::VerifyFailed);
        EXPECT_EQ(report.getWarehouseComponents().at(0).warehouseVersion, "1");
    }

    TEST(DownloadReportTest, textThatDoesNotParseThrowsAndLogs)
    {
        // Empty text, non-JSON text and a products member of the wrong type all count as
        // unparseable.
        for (const std::string& text : { std::string(""), std::string("not json"), std::string(R"({"products": 3})") })
        {
            // A fresh capture per case, so each input must log its own error line.
            TestSupport::LogCapture logs;
            try
            {
                DownloadReport::toReport(text);
                ADD_FAILURE() << "accepted: " << text;
            }
            catch (const DownloadReportParseException& exception)
            {
                // The exception text is fixed and does not repeat the input.
                EXPECT_STREQ(exception.what(), "Failed to load DownloadReport from string");
            }
            EXPECT_TRUE(logs.has("DownloadReport", log4cplus::ERROR_LOG_LEVEL, "Failed to load DownloadReport serialized string"))
                << logs.dump();
        }
    }

    TEST(DownloadReportTest, copyProductsAndComponentsReplacesOnlyTheLists)
    {
        DownloadReport report = sampleReport();
        // Copying from an empty report clears both lists; status, description and the supplement
        // flag keep their values.
        report.copyProductsAndComponentsFrom(DownloadReport{});
        EXPECT_TRUE(report.getProducts().empty());
        EXPECT_TRUE(report.getWarehouseComponents().empty());
        EXPECT_EQ(report.getStatus(), INSTALLFAILED);
        EXPECT_EQ(report.getDescription(), "Update failed");
        EXPECT_TRUE(report.isSupplementOnlyUpdate());
    }

    // The update scheduler reads the file with its own protobuf code: the written text must
    // parse with a reader generated independently from the schema.
    TEST(DownloadReportTest, writtenReportParsesWithPythonProtobuf)
    {
        TestSupport::TempDir dir;
        const auto generated = protoc(dir);
        // writeFile returns the path of the written file, which the script then reads.
        const std::string reportPath = dir.writeFile("update_report.json", DownloadReport::fromReport(sampleReport()));

        // Product lines list the rigid name, then the name, then "1.0" before the downloadVersion
        // "2.0", an order unlike ProductReport's initialisers. supplementOnlyUpdate prints as
        // Python's True.
        const auto outcome = TestSupport::runProgram("/usr/bin/python3", { READ_REPORT_SCRIPT, generated, reportPath });
        ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
        EXPECT_EQ(
            outcome.out,
            "startTime=20261214 101010\n"
            "finishTime=20261214 101510\n"
            "status=INSTALLFAILED\n"
            "zylError=lib text\n"
            "errorDescription=Update failed\n"
            "urlSource=https://cdn.example/v3\n"
            "supplementOnlyUpdate=True\n"
            "products[0]=Wendra-Base-component,Base,1.0,2.0,,UPGRADED\n"
            "products[1]=Old-line,Old,0.9,,Uninstall failed,UNINSTALLFAILED\n"
            "products[2]=Wendra-Plugin-AV,AV,3,3,,UNINSTALLED\n"
            "warehouseComponents[0]=Wendra-Base-component,Base,1.0,2.0\n");
    }
} // namespace
