#include "Common/ProtobufUtil/MessageUtility.h"

#include "Common/ProtobufUtil/ProtobufUtilException.h"

#include <google/protobuf/util/json_util.h>

namespace Common::ProtobufUtil
{
    std::string MessageUtility::protoBuf2Json(const google::protobuf::Message& message)
    {
        google::protobuf::util::JsonPrintOptions options;
        options.preserve_proto_field_names = true;
        options.always_print_enums_as_ints = false;
        options.always_print_primitive_fields = false;
        options.add_whitespace = false;
        std::string json;
        auto status = google::protobuf::util::MessageToJsonString(message, &json, options);
        if (!status.ok())
        {
            throw ProtobufUtilException(
                TARVEX_LOCATION, "Failed to convert " + message.GetTypeName() + " to JSON: " + std::string(status.message()));
        }
        return json;
    }
} // namespace Common::ProtobufUtil
