"""Writes tarvtainer containers from a JSON description, independently of the C++ code.

Usage: tarvtainer_builder.py RECIPE.json OUT
Writes OUT.0, OUT.1, ... (one per variant) and prints a JSON object with the encoded size
("encoded_sizes") and the wrapped key in hex ("wrapped_keys") of every section.

RECIPE:
  "id": 32 hex digits
  "pem": {"cert": path, "key": path}     certificate and RSA key for wrapping section keys
  "sections": list of
     "name": text (cut or zero-padded to 8 bytes)
     "plain_file": path of the plain bytes, or "plain_hex"
     "compress": {"tag": "COZL", "level", "wbits", "mlevel", "strategy"} or {"tag": other}
     "encrypt": {"tag": "CAE2"|"CAES"|other, "key_hex": 64 hex, "iv_hex": 32 hex,
                 "wrap": "CAE2"|"CAES" (how openssl pkeyutl wraps; default: the tag),
                 "material_hex": bytes to wrap instead of key and IV,
                 "wrapped_hex": the wrapped key to store instead of wrapping one}
                (without key_hex, or absent: not encrypted)
     "checksum": {"tag": text, "hex": value}
  "variants": optional list of faults, each {} or some of {"swap_blocks": [i, j],
      "offset_delta": n, "part_size_delta": n, "plis_size": n, "section_count": n,
      "checksum_length": n (every entry's checksum length field)};
      the same sections (and key wraps) go into every variant
CRCs are always computed over what is written, faults included.
"""
import json
import struct
import subprocess
import sys
import tempfile
import zlib

from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def u16(value):
    return struct.pack("<H", value)


def u32(value):
    return struct.pack("<I", value)


def tag(text):
    raw = text.encode() if isinstance(text, str) else text
    return (raw + b"\0" * 4)[:4]


def name8(text):
    return (text.encode() + b"\0" * 8)[:8]


def wrap_key(material, how, pem):
    with tempfile.NamedTemporaryFile() as plain:
        plain.write(material)
        plain.flush()
        if how == "CAE2":
            # PKCS#1 v1.5 encryption with the public key; unwrapped with the private key.
            args = ["pkeyutl", "-encrypt", "-certin", "-inkey", pem["cert"]]
        else:
            # Raw type-1-padded signing with the private key; unwrapped with the public key.
            args = ["pkeyutl", "-sign", "-inkey", pem["key"]]
        args += ["-pkeyopt", "rsa_padding_mode:pkcs1", "-in", plain.name]
        return subprocess.run(["openssl"] + args, check=True, capture_output=True).stdout


def encode_section(section, pem):
    if "plain_file" in section:
        with open(section["plain_file"], "rb") as f:
            plain = f.read()
    else:
        plain = bytes.fromhex(section.get("plain_hex", ""))
    compress = section.get("compress", {"tag": "STOR"})
    data = plain
    if compress["tag"] == "COZL":
        deflater = zlib.compressobj(compress["level"], zlib.DEFLATED, compress["wbits"],
                                    compress["mlevel"], compress["strategy"])
        data = deflater.compress(plain) + deflater.flush()
    encrypt = section.get("encrypt", {"tag": "CAES"})
    wrapped = b""
    enc_tag = tag(encrypt["tag"])
    if "key_hex" in encrypt:
        key = bytes.fromhex(encrypt["key_hex"])
        iv = bytes.fromhex(encrypt["iv_hex"])
        material = bytes.fromhex(encrypt["material_hex"]) if "material_hex" in encrypt else key + iv
        if "wrapped_hex" in encrypt:
            wrapped = bytes.fromhex(encrypt["wrapped_hex"])
        else:
            wrapped = wrap_key(material, encrypt.get("wrap", encrypt["tag"]), pem)
        padder = padding.PKCS7(128).padder()
        encryptor = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
        data = encryptor.update(padder.update(data) + padder.finalize()) + encryptor.finalize()
    checksum = section.get("checksum") or {"tag": "NONE", "hex": ""}
    return {"name": name8(section["name"]), "data": data, "compress": tag(compress["tag"]),
            "encrypt": enc_tag, "wrapped": wrapped, "checksum_tag": tag(checksum["tag"]),
            "checksum": bytes.fromhex(checksum["hex"]),
            "plain_size": u32(len(plain)) if compress["tag"] == "COZL" or wrapped else b""}


def entry_bytes(section, offset, faults):
    checksum_length = faults.get("checksum_length", len(section["checksum"]))
    return (section["name"] + u32(len(section["data"])) + u32(offset) + section["compress"]
            + section["encrypt"] + u32(len(section["wrapped"])) + section["wrapped"]
            + section["checksum_tag"] + u32(checksum_length) + section["checksum"]
            + section["plain_size"])


def build(recipe, encoded, faults):
    blocks = [b"SECT" + s["name"] + u32(len(s["data"])) + s["data"] for s in encoded]
    entry_sizes = sum(len(entry_bytes(s, 0, {})) for s in encoded)
    slis_size = 12 + entry_sizes
    toc_size = 12 + 16 + slis_size

    offsets = []
    position = 24 + toc_size
    for block in blocks:
        offsets.append(position + faults.get("offset_delta", 0))
        position += len(block)
    part_size = position + faults.get("part_size_delta", 0)

    if "swap_blocks" in faults:
        i, j = faults["swap_blocks"]
        blocks[i], blocks[j] = blocks[j], blocks[i]

    entries = b"".join(entry_bytes(s, offsets[i], faults) for i, s in enumerate(encoded))
    plis = b"PLIS" + u32(faults.get("plis_size", 16)) + u32(1) + u32(part_size)
    slis = b"SLIS" + u32(slis_size) + u32(faults.get("section_count", len(encoded))) + entries
    body = plis + slis
    header = b"TARV" + u16(1) + bytes.fromhex(recipe["id"]) + u16(1)
    container = header + b"TOC\0" + u32(toc_size) + u32(zlib.crc32(body)) + body + b"".join(blocks)
    return container + u32(zlib.crc32(container)), [len(s["data"]) for s in encoded]


def main():
    with open(sys.argv[1]) as f:
        recipe = json.load(f)
    # Sections are encoded (and their keys wrapped) once for all variants.
    encoded = [encode_section(s, recipe.get("pem", {})) for s in recipe.get("sections", [])]
    sizes = None
    for index, faults in enumerate(recipe.get("variants", [{}])):
        container, sizes = build(recipe, encoded, faults)
        with open("%s.%d" % (sys.argv[2], index), "wb") as out:
            out.write(container)
    print(json.dumps({"encoded_sizes": sizes, "wrapped_keys": [s["wrapped"].hex() for s in encoded]}))


if __name__ == "__main__":
    main()
