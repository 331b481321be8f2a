/*
 * Compiles ConfigurationSettings.proto into a python module once per test program. It then runs
 * read_update_config.py with that module over a document and turns the script's JSON output into a
 * ProtobufReading. Failures are reported as GoogleTest failures rather than exceptions, except for
 * malformed script output.
 */
#include "tests/support/UpdateConfigProtobufReader.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace TestSupport
{
    namespace
    {
        const std::string SchemaDirectory = TARVEX_SOURCE_DIR "/base/modules/Common/Policy";

        // The python schema module, compiled once per test program.
        const TempDir& pythonSchema()
        {
            static const TempDir dir("policy-schema");
            // The lambda runs once, on the first call. A protoc failure is reported once as a test
            // failure, and later calls return the folder without compiling again.
            static const bool compiled = [] {
                const auto outcome = runProgram(
                    "/usr/bin/protoc",
                    { "--python_out=" + dir.str(), "-I", SchemaDirectory, SchemaDirectory + "/ConfigurationSettings.proto" });
                EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
                return outcome.exitCode == 0;
            }();
            (void)compiled;
            return dir;
        }
    } // namespace

    ProtobufReading readUpdateConfigWithProtobuf(const std::string& path)
    {
        // The script gets the folder holding the compiled module and the document path. Its stdout
        // must be a JSON object with "message" and "present".
        const auto outcome = runProgram(
            "/usr/bin/python3", { TARVEX_TEST_SUPPORT_DIR "/read_update_config.py", pythonSchema().str(), path });
        if (outcome.exitCode != 0)
        {
            ADD_FAILURE() << "protobuf refused " << path << ": " << outcome.err;
            return {};
        }
        // nlohmann's parse and at() throw if the output is not JSON or lacks either member.
        const auto reading = nlohmann::json::parse(outcome.out);
        return { reading.at("message"), reading.at("present").get<std::vector<std::string>>() };
    }
} // namespace TestSupport
