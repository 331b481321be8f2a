#!/usr/bin/python3
"""Signed repository files and encoding-1 bodies for tests, made with python3-cryptography and
7-Zip, independently of the code under test.

  signed_file_fixture.py REQUEST.json ANSWER.json

  {"tasks": [TASK, ...]}  ->  {"results": [RESULT, ...]}, TASK being one of

  {"op": "signed-file", "pki": DIR, "magic": B64, "encoding": N, "body": B64,
   "records": [RECORD, ...], "trailer": B64}                      -> {"file": B64}
      RECORD: {"algorithm": N, "digest": D, "signer": NAME, "chain": [NAME, ...],
               "signature": B64 or null}
      The header is magic, u32 encoding, u32 offset of the first record (12 + body size); each
      record signs the header and body with NAME.key of DIR and digest D (md5 sha1 sha256 sha384
      sha3-256 sha3-384) unless "signature" gives its bytes; certificates are stored as DER.
  {"op": "encrypted-body", "plain": B64, "password": P, "work": DIR}  -> {"body": B64}
      The stored bytes of a zip entry that 7-Zip writes with LZMA and WinZip AES-256.
"""
import base64
import json
import os
import struct
import subprocess
import sys
import zipfile

from cryptography import x509
from cryptography.hazmat.primitives import serialization

# Signatures come from the shared fixture signer (RSA PKCS#1 v1.5, ECDSA in DER).
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "signing"))
from fixture_signer import read, sign  # noqa: E402


def der(pki, name):
    return x509.load_pem_x509_certificate(read(pki, name, ".crt")).public_bytes(serialization.Encoding.DER)


def counted16(data):
    return struct.pack("<H", len(data)) + data


def signed_file(task):
    pki = task["pki"]
    body = base64.b64decode(task["body"])
    magic = base64.b64decode(task["magic"])
    content = magic + struct.pack("<II", task["encoding"], len(magic) + 8 + len(body)) + body
    out = content
    for record in task["records"]:
        if record.get("signature") is not None:
            signature = base64.b64decode(record["signature"])
        else:
            signature = sign(pki, record["signer"], record["digest"], content)
        inner = struct.pack("<H", record["algorithm"]) + counted16(signature) + counted16(der(pki, record["signer"]))
        for name in record["chain"]:
            inner += counted16(der(pki, name))
        out += struct.pack("<I", len(inner)) + inner
    return {"file": base64.b64encode(out + base64.b64decode(task["trailer"])).decode()}


def actual_method(extra):
    """The compression method inside the WinZip AES extra field (id 0x9901)."""
    while len(extra) >= 4:
        field, size = struct.unpack("<HH", extra[:4])
        if field == 0x9901:
            return struct.unpack("<H", extra[4 + 5:4 + 7])[0]
        extra = extra[4 + size:]
    return None


def encrypted_body(task):
    work = task["work"]
    plain_path = os.path.join(work, "body.xml")
    archive = os.path.join(work, "body.zip")
    with open(plain_path, "wb") as f:
        f.write(base64.b64decode(task["plain"]))
    if os.path.exists(archive):
        os.remove(archive)
    subprocess.run(["7zz", "a", "-tzip", "-mm=LZMA", "-mem=AES256", "-p" + task["password"], archive, plain_path],
                   check=True, stdout=subprocess.DEVNULL)
    with zipfile.ZipFile(archive) as z:
        info = z.infolist()[0]
    if actual_method(info.extra) != 14:
        raise ValueError("7-Zip did not store the entry with LZMA (content too small to compress?)")
    with open(archive, "rb") as f:
        f.seek(info.header_offset)
        header = f.read(30)
        name_length, extra_length = struct.unpack("<HH", header[26:30])
        f.seek(info.header_offset + 30 + name_length + extra_length)
        body = f.read(info.compress_size)
    return {"body": base64.b64encode(body).decode()}


def main():
    with open(sys.argv[1]) as f:
        tasks = json.load(f)["tasks"]
    ops = {"signed-file": signed_file, "encrypted-body": encrypted_body}
    with open(sys.argv[2], "w") as f:
        json.dump({"results": [ops[task["op"]](task) for task in tasks]}, f)


if __name__ == "__main__":
    main()
