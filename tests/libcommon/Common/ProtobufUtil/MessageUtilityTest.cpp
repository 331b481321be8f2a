/*
 * Checks that MessageUtility::protoBuf2Json writes JSON using declared field names rather than
 * camel case, enum values by name, and every field that is set, even to a default value. It also
 * checks that the text parses back with protobuf's JsonStringToMessage into an identical message.
 */
#include "Common/ProtobufUtil/MessageUtility.h"
#include "Common/ProtobufUtil/ProtobufUtilException.h"

#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

namespace
{
    using Common::ProtobufUtil::MessageUtility;
    using google::protobuf::FieldDescriptorProto;

    // A proto2 message from protobuf itself: field presence, enumerations, and field names
    // with underscores, whose default JSON names would be camel case.
    TEST(MessageUtilityTest, KeepsDeclaredNamesEnumNamesAndEverySetField)
    {
        FieldDescriptorProto field;
        field.set_name("status");
        // Zero is the default number, but the field is set, so it must appear as "number":0. The
        // same holds for proto3_optional set to false.
        field.set_number(0);
        field.set_label(FieldDescriptorProto::LABEL_REPEATED);
        field.set_type_name(".ZylDownloaderProto.ProductStatusReport");
        field.set_proto3_optional(false);

        EXPECT_EQ(
            MessageUtility::protoBuf2Json(field),
            R"({"name":"status","number":0,"label":"LABEL_REPEATED","type_name":".ZylDownloaderProto.ProductStatusReport","proto3_optional":false})");
        // With nothing set, the message renders as an empty object.
        EXPECT_EQ(MessageUtility::protoBuf2Json(FieldDescriptorProto()), "{}");
    }

    TEST(MessageUtilityTest, TheTextParsesBackIntoTheSameMessage)
    {
        google::protobuf::FileDescriptorProto file;
        file.set_name("DownloadReport.proto");
        file.add_dependency("a.proto");
        file.add_dependency("b.proto");
        auto* message = file.add_message_type();
        message->set_name("DownloadStatusReport");
        // Non-ASCII characters, quotes and a newline test the output's escaping.
        message->add_field()->set_json_name("ünïcode \"quoted\"\n");

        google::protobuf::FileDescriptorProto back;
        ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(MessageUtility::protoBuf2Json(file), &back).ok());
        // Equal serialized bytes mean every field, including the repeated dependency list,
        // survived the round trip.
        EXPECT_EQ(back.SerializeAsString(), file.SerializeAsString());
    }
} // namespace
