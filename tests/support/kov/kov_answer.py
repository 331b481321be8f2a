#!/usr/bin/python3
"""Signs update-service (Kov) answers for the tests, as the service does, with python3-jwt and
python3-cryptography over the test PKI. Never uses the code under test.

Usage: kov_answer.py REQUEST.json ANSWER.json
REQUEST: {"pki": dir, "answers": [spec, ...]}; ANSWER: {"answers": [{"headers": [[n, v], ...],
"body": text}, ...]}.

spec members (all optional but "body"):
  body          the answer body (text)
  date          seconds since the epoch for the Date header (default: now); null leaves it out
  date_text     the Date header's raw text instead
  claims        merged over the payload {"size", "sha256", "iat", "exp"}; a null value removes
                the claim. Defaults: the body's size and lower-case SHA-256, iat = date - 60,
                exp = date + 3600.
  header        merged over the JWT header {"typ": "JWT", "alg": "RS384", "x5c": [...]}; null
                removes a member
  signer        NAME of NAME.crt/NAME.key in the PKI folder (default "leaf-rsa")
  chain         intermediate names for x5c after the signer (default ["inter-rsa"])
  mode          "rs384" (default), "none" (no signature), "hs384-public-key" (HMAC-SHA384
                keyed with the signer's public key PEM), "other-key" (RS384 with the key of
                "client" while x5c names the signer), "corrupt" (a valid signature over other
                content), "empty-signature" (RS384 header, nothing after the last ".")
  token         the X-Content-Signature value as it stands
  omit_signature  leave the X-Content-Signature header out
  lower_case    send the header names in lower case
"""

import base64
import email.utils
import hashlib
import hmac
import json
import os
import sys
import time

import jwt
from jwt.algorithms import RSAAlgorithm
from cryptography import x509
from cryptography.hazmat.primitives import serialization


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def read(pki, name, ext):
    with open(os.path.join(pki, name + ext), "rb") as f:
        return f.read()


def der_b64(pki, name):
    cert = x509.load_pem_x509_certificate(read(pki, name, ".crt"))
    return base64.b64encode(cert.public_bytes(serialization.Encoding.DER)).decode("ascii")


def merged(base, overrides):
    result = dict(base)
    for key, value in (overrides or {}).items():
        if value is None:
            result.pop(key, None)
        else:
            result[key] = value
    return result


def compact(value):
    return json.dumps(value, separators=(",", ":")).encode("utf-8")


def token_for(pki, spec, payload):
    signer = spec.get("signer", "leaf-rsa")
    chain = [signer] + spec.get("chain", ["inter-rsa"])
    mode = spec.get("mode", "rs384")
    key_pem = read(pki, signer, ".key")
    x5c = [der_b64(pki, name) for name in chain]
    if mode == "rs384" and not spec.get("header"):
        return jwt.encode(payload, key_pem, algorithm="RS384", headers={"typ": "JWT", "x5c": x5c})

    header = merged({"typ": "JWT", "alg": "RS384", "x5c": x5c}, spec.get("header"))
    if mode == "none":
        header["alg"] = "none"
    elif mode == "hs384-public-key":
        header["alg"] = "HS384"
    signing_input = (b64url(compact(header)) + "." + b64url(compact(payload))).encode("ascii")
    rsa = RSAAlgorithm(RSAAlgorithm.SHA384)
    if mode == "none":
        signature = b""
    elif mode == "hs384-public-key":
        public_pem = x509.load_pem_x509_certificate(read(pki, signer, ".crt")).public_key().public_bytes(
            serialization.Encoding.PEM, serialization.PublicFormat.SubjectPublicKeyInfo)
        signature = hmac.new(public_pem, signing_input, hashlib.sha384).digest()
    elif mode == "other-key":
        signature = rsa.sign(signing_input, rsa.prepare_key(read(pki, "client", ".key")))
    elif mode == "empty-signature":
        signature = b""
    elif mode == "corrupt":
        signature = rsa.sign(signing_input + b"x", rsa.prepare_key(key_pem))
    else:
        signature = rsa.sign(signing_input, rsa.prepare_key(key_pem))
    return signing_input.decode("ascii") + "." + b64url(signature)


def answer(pki, spec):
    body = spec["body"].encode("utf-8")
    date = spec.get("date", int(time.time()))
    base_time = date if date is not None else int(time.time())
    payload = merged({"size": len(body), "sha256": hashlib.sha256(body).hexdigest(),
                      "iat": base_time - 60, "exp": base_time + 3600}, spec.get("claims"))
    headers = [["Content-Type", "application/json"]]
    if "date_text" in spec:
        headers.append(["Date", spec["date_text"]])
    elif date is not None:
        headers.append(["Date", email.utils.formatdate(date, usegmt=True)])
    if not spec.get("omit_signature"):
        headers.append(["X-Content-Signature", spec.get("token") or token_for(pki, spec, payload)])
    if spec.get("lower_case"):
        headers = [[name.lower(), value] for name, value in headers]
    return {"headers": headers, "body": spec["body"]}


def main():
    with open(sys.argv[1], "r", encoding="utf-8") as f:
        request = json.load(f)
    answers = [answer(request["pki"], spec) for spec in request["answers"]]
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        json.dump({"answers": answers}, f)


if __name__ == "__main__":
    main()
