#!/usr/bin/python3
"""Publishes a test repository: signed suite and supplement files, package zips and signed
delta files, written into a repository root with the sub-directories suite/, supplement/,
package/ and delta/. Made with python3-cryptography (through the fixture signer), 7-Zip and
Python's zipfile, independently of the code under test.

  repository_publisher.py REQUEST.json ANSWER.json

  {"pki": DIR, "root": DIR, "items": [ITEM, ...]}  ->  {"results": [RESULT, ...]}

Items are published in order; each RESULT is {"path": PATH, "size": N, "sha256": HEX} for the
file written (PATH relative to the root). Files are replaced when they exist.

ITEM kinds:
  {"kind": "package", "src": S, "entries": [{"name": N, "content": B64}, ...],
   "maker": "7zz" | "zipfile", "password": P or null}
      package/S: a zip of the entries. 7zz stores them with deflate, encrypted with WinZip
      AES-256 when a password is given; zipfile stores them deflated without encryption.
  {"kind": "suite", "fileName": F or null, "name": .., "version": .., "nonce": ..,
   "marketingVersion": .., "platformDefs": [XML, ...], "packageRefs": [REF, ...],
   "body": TEXT or null, "signature": SIGN}
      suite/F, F defaulting to "vesk3." + name + "_" + version + "." + nonce + ".dat". "body"
      (text; or "bodyFile") replaces the generated XML. Attributes that are null are left out of the document.
  {"kind": "supplement", "fileName": F or null, "name": .., "timestamp": ISO,
   "platformDefs": [...], "packageRefs": [...], "body": TEXT or null, "signature": SIGN}
      supplement/F, F defaulting to "vesk3." + name + ".dat".
  {"kind": "signed", "dir": D, "fileName": F, "body": B64, "signature": SIGN}
      D/F: any body as a signed repository file (encoding 0), for example a delta zip.
  {"kind": "zip-signed", "dir": D, "fileName": F, "entries": [{"name": N, "content": B64}],
   "bsdiff": [{"name": N, "old": B64, "new": B64}], "signature": SIGN}
      D/F: a signed file whose body is a zip (stored, no encryption) of the entries plus one
      BSDIFF40 patch per "bsdiff" element, made by Debian's bsdiff: the shape of a delta file.
  {"kind": "raw", "dir": D, "fileName": F, "content": B64}
      D/F as given.

Binary values written B64 above may instead be given as the path of a file holding the bytes,
under the same key with "File" appended ("contentFile", "bodyFile", "oldFile", "newFile").

REF (package-ref element; null or absent values are left out):
  {"src": S, "size": N, "sha256": HEX, "name": .., "version": .., "nonce": .., "lineId": ..,
   "decodePath": .., "includeRoot": BOOL, "symbolicPaths": [ID, ...], "features": [...],
   "platforms": [...], "tags": [{"name": T, "releaseGroups": [G, ...]}],
   "supplementRefs": [{"src": S, "tag": T, "decodePath": P}], "extraXml": TEXT}
  "size" and "sha256" default to those of package/S under the root when that file exists.

SIGN: {"signer": NAME, "chain": [NAME, ...], "digest": "sha384", "algorithm": 8} (defaults as
shown; NAME.crt/NAME.key of the PKI folder); {"records": [SIGN, ...]} gives several records.
"""
import base64
import hashlib
import io
import json
import os
import subprocess
import sys
import tempfile
import zipfile
from xml.etree import ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "signedfile"))
from signed_file_fixture import signed_file  # noqa: E402

DEFAULT_SIGN = {"signer": "leaf-rsa", "chain": ["inter-rsa"], "digest": "sha384", "algorithm": 8}


def b64(data):
    return base64.b64encode(data).decode()


def unb64(text):
    return base64.b64decode(text)


def data(item, key):
    """The bytes of item[key] (base64) or of the file named by item[key + "File"]."""
    if item.get(key + "File") is not None:
        with open(item[key + "File"], "rb") as f:
            return f.read()
    return unb64(item[key])


def write(root, relative, content):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    temp = path + ".publishing"
    with open(temp, "wb") as f:
        f.write(content)
    os.replace(temp, path)
    return {"path": relative, "size": len(content), "sha256": hashlib.sha256(content).hexdigest()}


def sign(pki, body, signature):
    records = signature.get("records") if signature else None
    if records is None:
        records = [signature or {}]
    full = [dict(DEFAULT_SIGN, **record) for record in records]
    task = {"pki": pki, "magic": b64(b"VSK3"), "encoding": 0, "body": b64(body), "trailer": "",
            "records": [{"algorithm": r["algorithm"], "digest": r["digest"], "signer": r["signer"],
                         "chain": r["chain"], "signature": None} for r in full]}
    return unb64(signed_file(task)["file"])


def sub(parent, tag, attributes=None, text=None):
    element = ET.SubElement(parent, tag)
    for key, value in (attributes or {}).items():
        if value is not None:
            element.set(key, str(value))
    if text is not None:
        element.text = text
    return element


def package_ref(root, parent, ref):
    src = ref.get("src")
    stored = os.path.join(root, "package", src) if src else None
    size, sha256 = ref.get("size"), ref.get("sha256")
    if stored and os.path.isfile(stored):
        with open(stored, "rb") as f:
            stored_bytes = f.read()
        size = len(stored_bytes) if size is None else size
        sha256 = hashlib.sha256(stored_bytes).hexdigest() if sha256 is None else sha256
    element = sub(parent, "package-ref", {"src": src, "size": size, "sha256": sha256})
    for key, tag in (("name", "name"), ("version", "version"), ("lineId", "line-id"), ("nonce", "nonce"),
                     ("description", "description"), ("compatCode", "compat-code"), ("decodePath", "decode-path")):
        if ref.get(key) is not None:
            sub(element, tag, text=ref[key])
    if ref.get("includeRoot") is not None:
        sub(element, "thumbprint", {"include-root": "true" if ref["includeRoot"] else "false"})
    if ref.get("symbolicPaths"):
        paths = sub(element, "define-symbolic-paths")
        for identifier in ref["symbolicPaths"]:
            sub(paths, "symbolic-path", {"id": identifier})
    for key, outer, inner in (("features", "features", "feature"), ("platforms", "platforms", "platform")):
        if ref.get(key):
            holder = sub(element, outer)
            for name in ref[key]:
                sub(holder, inner, {"name": name})
    if ref.get("tags"):
        tags = sub(element, "tags")
        for tag in ref["tags"]:
            tag_element = sub(tags, "tag", {"name": tag["name"]})
            for group in tag.get("releaseGroups", []):
                sub(tag_element, "release-group", {"name": group})
    for supplement_ref in ref.get("supplementRefs", []):
        sub(element, "supplement-ref", {"src": supplement_ref.get("src"), "tag": supplement_ref.get("tag"),
                                        "decode-path": supplement_ref.get("decodePath")})
    if ref.get("extraXml"):
        for extra in ET.fromstring("<x>" + ref["extraXml"] + "</x>"):
            element.append(extra)


def document(root, item, tag, attributes):
    if item.get("bodyFile") is not None:
        return data(item, "body")
    if item.get("body") is not None:
        return item["body"].encode()
    top = ET.Element(tag)
    for key, value in attributes:
        if item.get(key) is not None:
            top.set(value, str(item[key]))
    for definition in item.get("platformDefs", []):
        top.append(ET.fromstring(definition))
    for ref in item.get("packageRefs", []):
        package_ref(root, top, ref)
    return ET.tostring(top, encoding="utf-8", xml_declaration=True)


def suite(pki, root, item):
    name = item.get("fileName") or "vesk3.%s_%s.%s.dat" % (item["name"], item["version"], item["nonce"])
    body = document(root, item, "suite", (("name", "name"), ("version", "version"), ("nonce", "nonce"),
                                          ("marketingVersion", "marketing-version")))
    return write(root, os.path.join("suite", name), sign(pki, body, item.get("signature")))


def supplement(pki, root, item):
    name = item.get("fileName") or "vesk3.%s.dat" % item["name"]
    body = document(root, item, "supplement", (("name", "name"), ("timestamp", "timestamp")))
    return write(root, os.path.join("supplement", name), sign(pki, body, item.get("signature")))


def package(pki, root, item):
    with tempfile.TemporaryDirectory(prefix="publisher-") as work:
        archive = os.path.join(work, "package.zip")
        if item.get("maker", "7zz") == "zipfile":
            with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
                for entry in item["entries"]:
                    z.writestr(entry["name"], data(entry, "content"))
        else:
            content = os.path.join(work, "content")
            for entry in item["entries"]:
                path = os.path.join(content, entry["name"])
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(data(entry, "content"))
            command = ["7zz", "a", "-tzip", "-mm=Deflate"]
            if item.get("password"):
                command += ["-mem=AES256", "-p" + item["password"]]
            names = [entry["name"] for entry in item["entries"]]
            subprocess.run(command + [archive, "--"] + names, cwd=content, check=True, stdout=subprocess.DEVNULL)
        with open(archive, "rb") as f:
            zipped = f.read()
    return write(root, os.path.join("package", item["src"]), zipped)


def bsdiff(old, new):
    with tempfile.TemporaryDirectory(prefix="publisher-") as work:
        paths = [os.path.join(work, name) for name in ("old", "new", "patch")]
        for path, content in zip(paths, (old, new)):
            with open(path, "wb") as f:
                f.write(content)
        subprocess.run(["bsdiff"] + paths, check=True)
        with open(paths[2], "rb") as f:
            return f.read()


def zip_signed(pki, root, item):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as z:
        for entry in item.get("entries", []):
            z.writestr(entry["name"], data(entry, "content"))
        for patch in item.get("bsdiff", []):
            z.writestr(patch["name"], bsdiff(data(patch, "old"), data(patch, "new")))
    body = buffer.getvalue()
    return write(root, os.path.join(item["dir"], item["fileName"]), sign(pki, body, item.get("signature")))


def signed(pki, root, item):
    return write(root, os.path.join(item["dir"], item["fileName"]), sign(pki, data(item, "body"), item.get("signature")))


def raw(pki, root, item):
    return write(root, os.path.join(item["dir"], item["fileName"]), data(item, "content"))


KINDS = {"package": package, "suite": suite, "supplement": supplement, "signed": signed,
         "zip-signed": zip_signed, "raw": raw}


def main():
    if len(sys.argv) != 3 or sys.argv[1] in ("-h", "--help"):
        print(__doc__)
        sys.exit(0 if len(sys.argv) == 2 else 2)
    with open(sys.argv[1]) as f:
        request = json.load(f)
    results = [KINDS[item["kind"]](request["pki"], request["root"], item) for item in request["items"]]
    with open(sys.argv[2], "w") as f:
        json.dump({"results": results}, f)


if __name__ == "__main__":
    main()
