#!/usr/bin/python3
"""Makes the seeds of kov_response_fuzz: answers of the update (Kov) service signed as the service
signs them (an RS384 JWT in X-Content-Signature whose x5c carries leaf and intermediate), with a
certificate chain made for fuzzing only. The chain's private keys are kept in fuzz_pki/ so that
the seeds can be made again; KovResponseFuzz.cpp carries the root certificate.

Usage: make_kov_seeds.py            (re-uses fuzz_pki/ when present)

Seed format (one file per answer): header lines "Name: value", an empty line, then the body.
"X-Fuzz-Verifier: any" makes the target accept any signature, so that the checks after the
signature are reached too; "X-Fuzz-Previous-Date: <seconds>" gives the previous answer's Date.
"""

import base64
import datetime
import email.utils
import hashlib
import json
import os

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.x509.oid import NameOID

HERE = os.path.dirname(os.path.abspath(__file__))
PKI = os.path.join(HERE, "fuzz_pki")
CORPUS = os.path.join(HERE, "corpus", "kov_response_fuzz")
NOT_BEFORE = datetime.datetime(2020, 1, 1, tzinfo=datetime.timezone.utc)
NOT_AFTER = datetime.datetime(2120, 1, 1, tzinfo=datetime.timezone.utc)


def load_or_make_key(name):
    path = os.path.join(PKI, name + ".key")
    if os.path.exists(path):
        with open(path, "rb") as f:
            return serialization.load_pem_private_key(f.read(), None)
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    with open(path, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    return key


def load_or_make_cert(name, key, issuer_name, issuer_key, ca):
    path = os.path.join(PKI, name + ".crt")
    if os.path.exists(path):
        with open(path, "rb") as f:
            return x509.load_pem_x509_certificate(f.read())
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "fuzz " + name)])
    builder = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer_name or subject)
               .public_key(key.public_key()).serial_number(x509.random_serial_number())
               .not_valid_before(NOT_BEFORE).not_valid_after(NOT_AFTER)
               .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True))
    if ca:
        builder = builder.add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False), True)
    else:
        builder = builder.add_extension(x509.KeyUsage(True, False, False, False, False, False, False, False, False), True)
    cert = builder.sign(issuer_key or key, hashes.SHA256())
    with open(path, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    return cert


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def compact(value):
    return json.dumps(value, separators=(",", ":")).encode("utf-8")


def main():
    os.makedirs(PKI, exist_ok=True)
    os.makedirs(CORPUS, exist_ok=True)
    root_key = load_or_make_key("root")
    root = load_or_make_cert("root", root_key, None, None, True)
    inter_key = load_or_make_key("inter")
    inter = load_or_make_cert("inter", inter_key, root.subject, root_key, True)
    leaf_key = load_or_make_key("leaf")
    leaf = load_or_make_cert("leaf", leaf_key, inter.subject, inter_key, False)
    x5c = [base64.b64encode(c.public_bytes(serialization.Encoding.DER)).decode() for c in (leaf, inter)]

    date = 1765000000  # a fixed moment, so the seeds never age

    def token(payload, header=None, signing_key=leaf_key, tamper=False):
        head = {"typ": "JWT", "alg": "RS384", "x5c": x5c}
        head.update(header or {})
        signing_input = (b64url(compact(head)) + "." + b64url(compact(payload))).encode()
        signature = signing_key.sign(signing_input + (b"x" if tamper else b""), padding.PKCS1v15(), hashes.SHA384())
        return signing_input.decode() + "." + b64url(signature)

    def claims(body, **changes):
        payload = {"size": len(body.encode()), "sha256": hashlib.sha256(body.encode()).hexdigest(),
                   "iat": date - 60, "exp": date + 3600}
        payload.update(changes)
        return {k: v for k, v in payload.items() if v is not None}

    def answer(name, body, payload=None, extra=(), date_text=None, **token_options):
        jwt = token(payload if payload is not None else claims(body), **token_options)
        lines = list(extra) + ["Date: " + (date_text or email.utils.formatdate(date, usegmt=True)),
                               "X-Content-Signature: " + jwt]
        with open(os.path.join(CORPUS, name), "w") as f:
            f.write("\n".join(lines) + "\n\n" + body)

    suites = '{"suites":["vesk3.Wendra-Base"],"release-groups":["GranularInitial"]}'
    answer("signed", suites)
    answer("signed-refusal", '{"code":"FIXED_VERSION_UNKNOWN","error":"e","reason":"r"}')
    answer("signed-previous-date", suites, extra=["X-Fuzz-Previous-Date: %d" % (date + 10)])
    answer("any-signer", suites, extra=["X-Fuzz-Verifier: any"], signing_key=root_key)
    answer("any-expired", suites, payload=claims(suites, exp=date - 1), extra=["X-Fuzz-Verifier: any"])
    answer("any-too-long", suites, payload=claims(suites, exp=date + 40 * 86400), extra=["X-Fuzz-Verifier: any"])
    answer("any-huge-times", suites, payload=claims(suites, iat=2**63, exp=2**64 - 1), extra=["X-Fuzz-Verifier: any"])
    answer("any-no-size", "{}", payload={"sha256": "", "iat": 1, "exp": 2}, extra=["X-Fuzz-Verifier: any"])
    answer("any-array-payload", "[]", payload=[1, 2], extra=["X-Fuzz-Verifier: any"])
    answer("tampered", suites, tamper=True)
    answer("wrong-alg", suites, header={"alg": "HS384"})
    answer("bad-date", suites, date_text="Mon, 32 Foo 2025 25:61:61")
    answer("lower-case", suites, extra=["x-fuzz-verifier: any"], date_text="sun, 07 dec 2025 05:46:40 gmt")
    with open(os.path.join(CORPUS, "no-signature"), "w") as f:
        f.write("Date: %s\n\n{}" % email.utils.formatdate(date, usegmt=True))
    print(root.public_bytes(serialization.Encoding.PEM).decode())


if __name__ == "__main__":
    main()
