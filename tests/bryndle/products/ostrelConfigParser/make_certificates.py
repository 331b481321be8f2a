"""Writes self-signed agent certificates whose common names openssl req cannot make.

Usage: make_certificates.py OUTPUT_DIR
Each certificate is OUTPUT_DIR/<name>.pem; see CERTIFICATES for the names.
"""
import datetime
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.name import _ASN1Type
from cryptography.x509.oid import NameOID

CERTIFICATES = {
    # 300 bytes: longer than the 254 the parser prints and than openssl req allows.
    "long-cn": ("A" * 100 + "B" * 200, _ASN1Type.UTF8String),
    "bmp-cn": ("Agent \u00e9t\u00e9 \u540d\u524d", _ASN1Type.BMPString),
    # "a" then 200 two-byte characters: byte 254 of the UTF-8 form falls inside a character.
    "bmp-long-cn": ("a" + "\u00e9" * 200, _ASN1Type.BMPString),
    "universal-cn": ("Agent \U0001d518niversal", _ASN1Type.UniversalString),
}


def write_certificate(path, common_name, string_type):
    key = ec.generate_private_key(ec.SECP256R1())
    name = x509.Name([
        x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Ostrel Test"),
        x509.NameAttribute(NameOID.COMMON_NAME, common_name, string_type, _validate=False),
    ])
    now = datetime.datetime.now(datetime.timezone.utc)
    certificate = (
        x509.CertificateBuilder()
        .subject_name(name)
        .issuer_name(name)
        .public_key(key.public_key())
        .serial_number(x509.random_serial_number())
        .not_valid_before(now - datetime.timedelta(minutes=5))
        .not_valid_after(now + datetime.timedelta(days=1))
        .sign(key, hashes.SHA256())
    )
    with open(path, "wb") as out:
        out.write(certificate.public_bytes(serialization.Encoding.PEM))


def main():
    out_dir = sys.argv[1]
    for name, (common_name, string_type) in CERTIFICATES.items():
        write_certificate(os.path.join(out_dir, name + ".pem"), common_name, string_type)


if __name__ == "__main__":
    main()
