#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace TestSupport
{
    // An update configuration document as protobuf's own (python) JSON parser reads it, from
    // the ConfigurationSettings schema compiled here with protoc --python_out: the message
    // printed back (field names as declared, enumerations by name) and the names of its
    // present fields ("proxy.credential.password", ...).
    struct ProtobufReading
    {
        nlohmann::json message;
        std::vector<std::string> present;
    };

    // Adds a test failure (with protobuf's error text) and gives an empty reading when the
    // parser refuses the file, unknown members included.
    ProtobufReading readUpdateConfigWithProtobuf(const std::string& path);
} // namespace TestSupport
