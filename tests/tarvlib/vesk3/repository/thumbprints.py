"""Thumbprints of decode packages, computed from the package zips with Python's zipfile.

Input (JSON on stdin): {"packages": [{"zip": PATH, "decodePath": RESOLVED, "decode": BOOL,
"includeRoot": BOOL, "name": NAME}, ...]} in walk order, decode paths already resolved.
Output: {NAME: HEX, ...}. Each decode package owns the root keyed by its whole decode path;
every member path (decode path joined with the member name) belongs to the root keyed by its
first component, or else to every root that includes the top level. A thumbprint is the
SHA-256 over "path|digest|" for the sorted paths, the digest being the 32 raw bytes stored in
the member's 0x1A51 extra field (nothing when absent).
"""
import hashlib
import json
import struct
import sys
import zipfile


def stored_digest(info):
    extra = info.extra
    while len(extra) >= 4:
        field, size = struct.unpack("<HH", extra[:4])
        data = extra[4:4 + size]
        if field == 0x1A51 and len(data) >= 4:
            algorithm, length = struct.unpack("<HH", data[:4])
            return data[4:4 + length] if algorithm == 23 else b""
        extra = extra[4 + size:]
    return b""


def join(base, name):
    parts = [p for p in (base + "/" + name if not name.startswith("/") else name).split("/") if p not in ("", ".")]
    return ("/" if name.startswith("/") else "") + "/".join(parts)


def main():
    packages = json.load(sys.stdin)["packages"]
    roots = {}
    for package in packages:
        if package["decode"]:
            roots[package["decodePath"]] = {"name": package["name"], "include": package["includeRoot"], "listing": {}}
    for package in packages:
        for info in zipfile.ZipFile(package["zip"]).infolist():
            path = join(package["decodePath"], info.filename)
            if not path:
                continue
            first = path.split("/")[0] or "/"
            owners = [roots[first]] if first in roots else [r for _, r in sorted(roots.items()) if r["include"]]
            for root in owners:
                root["listing"].setdefault(path.encode(), stored_digest(info))
    result = {}
    for _, root in sorted(roots.items()):
        digest = hashlib.sha256()
        for path in sorted(root["listing"]):
            digest.update(path + b"|" + root["listing"][path] + b"|")
        result[root["name"]] = digest.hexdigest()
    json.dump(result, sys.stdout)


main()
