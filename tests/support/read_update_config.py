#!/usr/bin/env python3
"""Reads an update configuration document with protobuf's own JSON parser.

usage: read_update_config.py SCHEMA_MODULE_DIR DOCUMENT

SCHEMA_MODULE_DIR holds ConfigurationSettings_pb2.py (protoc --python_out). Unknown members
are refused. Prints one JSON object: "message", the document as protobuf prints it back
(field names as declared, enumerations by name, every field that is present), and
"present", the names of the present fields of the message and of its sub-messages
("proxy.credential.password", ...).
"""
import json
import sys

from google.protobuf import json_format


def present_fields(message, prefix=""):
    names = []
    for field, value in message.ListFields():
        name = prefix + field.name
        names.append(name)
        if field.type == field.TYPE_MESSAGE and field.label != field.LABEL_REPEATED:
            names.extend(present_fields(value, name + "."))
    return names


def main():
    sys.path.insert(0, sys.argv[1])
    import ConfigurationSettings_pb2 as schema

    with open(sys.argv[2], encoding="utf-8") as document:
        message = json_format.Parse(document.read(), schema.ConfigurationSettings())
    print(json.dumps({
        "message": json_format.MessageToDict(message, preserving_proto_field_name=True),
        "present": sorted(present_fields(message)),
    }))


if __name__ == "__main__":
    main()
