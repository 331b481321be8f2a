#pragma once

#include <google/protobuf/message.h>

#include <string>

namespace Common::ProtobufUtil
{
    // Conversions of protobuf messages.
    class MessageUtility
    {
    public:
        // The message's JSON form: field names exactly as declared in the schema, enumerations
        // by name, every field that is set (with presence: also one set to its default
        // value), on one line. Throws ProtobufUtilException when protobuf refuses.
        static std::string protoBuf2Json(const google::protobuf::Message& message);
    };
} // namespace Common::ProtobufUtil
