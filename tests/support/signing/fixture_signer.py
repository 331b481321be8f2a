#!/usr/bin/python3
"""Signatures, signed manifests and odd certificates for tests, made with python3-cryptography
and hashlib, independently of the code under test.

  fixture_signer.py REQUEST.json ANSWER.json

reads one JSON request and writes one JSON answer:

  {"pki": DIR, "tasks": [TASK, ...]}  ->  {"results": [RESULT, ...]}

Tasks ("signer" and "chain" name NAME.crt/NAME.key files of DIR):
  {"op": "sign", "signer": S, "digest": D, "content": B64}        -> {"signature": B64}
  {"op": "digest", "digest": D, "content": B64}                   -> {"hex": HEX}
  {"op": "manifest", "body": [LINE, ...], "strong": [STRONG, ...],
   "strongExtra": B64, "legacy": LEGACY or null}                 -> {"manifest": B64}
      LINE: {"path": P, "file": F, "digests": [D, ...]}  an entry line for file F, with digest
            lines; or {"raw": B64} whose bytes are copied as they stand.
      STRONG: {"digest": D, "signer": S, "chain": [C, ...], "corrupt": bool, "certName": "cert"}
      LEGACY: {"signer": S, "chain": [C, ...], "corrupt": bool}
  {"op": "cert", "name": N, "key": KIND, "issuer": I or null, "ca": bool, "expired": bool}
      KIND: rsaBITS, ec256, ec384, ec521, ed25519                  -> {"cert": PATH}
D is one of md5 sha1 sha256 sha384 sha3-256 sha3-384.
"""
import base64
import datetime
import hashlib
import json
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, ed25519, padding, rsa
from cryptography.x509.oid import NameOID

HASHES = {"md5": hashes.MD5, "sha1": hashes.SHA1, "sha256": hashes.SHA256, "sha384": hashes.SHA384,
          "sha3-256": hashes.SHA3_256, "sha3-384": hashes.SHA3_384}
HASHLIB = {"md5": "md5", "sha1": "sha1", "sha256": "sha256", "sha384": "sha384",
           "sha3-256": "sha3_256", "sha3-384": "sha3_384"}


def read(pki, name, ext):
    with open(os.path.join(pki, name + ext), "rb") as f:
        return f.read()


def load_key(pki, name):
    return serialization.load_pem_private_key(read(pki, name, ".key"), password=None)


def sign(pki, signer, digest, content):
    key = load_key(pki, signer)
    algorithm = HASHES[digest]()
    if isinstance(key, rsa.RSAPrivateKey):
        return key.sign(content, padding.PKCS1v15(), algorithm)
    if isinstance(key, ec.EllipticCurvePrivateKey):
        return key.sign(content, ec.ECDSA(algorithm))
    return key.sign(content)


def b64(data):
    return base64.b64encode(data).decode()


def cert_line_value(pki, name):
    """The certificate in base64 on one line: the PEM body without markers and line breaks."""
    pem = read(pki, name, ".crt").decode()
    return "".join(line for line in pem.splitlines() if not line.startswith("-----"))


def hex_digest(digest, data):
    return hashlib.new(HASHLIB[digest], data).hexdigest()


def maybe_corrupt(content, corrupt):
    return content + b"tampered" if corrupt else content


def manifest(pki, task):
    body = b""
    for line in task.get("body", []):
        if "raw" in line:
            body += base64.b64decode(line["raw"])
            continue
        with open(line["file"], "rb") as f:
            data = f.read()
        text = '"%s" %d %s\n' % (line["path"], len(data), hex_digest("sha1", data))
        for digest in line.get("digests", []):
            text += "#%s %s\n" % (digest, hex_digest(digest, data))
        body += text.encode()
    strong = ""
    for record in task.get("strong", []):
        signature = sign(pki, record["signer"], record["digest"], maybe_corrupt(body, record.get("corrupt", False)))
        strong += "#sig %s %s\n" % (record["digest"], b64(signature))
        for name in [record["signer"]] + record.get("chain", []):
            strong += "#... %s %s\n" % (record.get("certName", "cert"), cert_line_value(pki, name))
    text = body + strong.encode() + base64.b64decode(task.get("strongExtra", ""))
    legacy = task.get("legacy")
    if legacy:
        signature = b64(sign(pki, legacy["signer"], "sha1", maybe_corrupt(text, legacy.get("corrupt", False))))
        block = "-----BEGIN SIGNATURE-----\n"
        block += "".join(signature[i:i + 64] + "\n" for i in range(0, len(signature), 64))
        block += "-----END SIGNATURE-----\n"
        text += block.encode()
        for name in [legacy["signer"]] + legacy.get("chain", []):
            text += read(pki, name, ".crt")
    return text


def new_key(kind):
    if kind.startswith("rsa"):
        return rsa.generate_private_key(public_exponent=65537, key_size=int(kind[3:]))
    if kind == "ed25519":
        return ed25519.Ed25519PrivateKey.generate()
    return ec.generate_private_key({"ec256": ec.SECP256R1(), "ec384": ec.SECP384R1(),
                                    "ec521": ec.SECP521R1()}[kind])


def cert(pki, task):
    key = new_key(task["key"])
    name = task["name"]
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)])
    issuer = task.get("issuer")
    if issuer:
        issuer_cert = x509.load_pem_x509_certificate(read(pki, issuer, ".crt"))
        issuer_key, issuer_name = load_key(pki, issuer), issuer_cert.subject
    else:
        issuer_key, issuer_name = key, subject
    now = datetime.datetime.utcnow()
    if task.get("expired"):
        start, end = now - datetime.timedelta(days=400), now - datetime.timedelta(days=30)
    else:
        start, end = now - datetime.timedelta(days=1), now + datetime.timedelta(days=3650)
    builder = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer_name)
               .public_key(key.public_key()).serial_number(x509.random_serial_number())
               .not_valid_before(start).not_valid_after(end)
               .add_extension(x509.BasicConstraints(ca=task.get("ca", False), path_length=None), critical=True))
    algorithm = None if isinstance(issuer_key, ed25519.Ed25519PrivateKey) else hashes.SHA256()
    certificate = builder.sign(issuer_key, algorithm)
    with open(os.path.join(pki, name + ".key"), "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    path = os.path.join(pki, name + ".crt")
    with open(path, "wb") as f:
        f.write(certificate.public_bytes(serialization.Encoding.PEM))
    return path


def run(pki, task):
    op = task["op"]
    if op == "sign":
        return {"signature": b64(sign(pki, task["signer"], task["digest"], base64.b64decode(task["content"])))}
    if op == "digest":
        return {"hex": hex_digest(task["digest"], base64.b64decode(task["content"]))}
    if op == "manifest":
        return {"manifest": b64(manifest(pki, task))}
    if op == "cert":
        return {"cert": cert(pki, task)}
    raise ValueError("unknown op " + op)


def main():
    with open(sys.argv[1]) as f:
        request = json.load(f)
    results = [run(request["pki"], task) for task in request["tasks"]]
    with open(sys.argv[2], "w") as f:
        json.dump({"results": results}, f)
    return 0


if __name__ == "__main__":
    sys.exit(main())
