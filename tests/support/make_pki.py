#!/usr/bin/python3
"""Makes test certificates and keys with python3-cryptography.

  make_pki.py default OUTDIR
      the shared test PKI (see TestPki.h for what it holds)
  make_pki.py cert OUTDIR NAME --key KIND [--issuer NAME] [--ca] [--expired]
                   [--cn TEXT] [--san DNS:x|IP:a.b.c.d ...] [--days N]
      one certificate NAME.crt with key NAME.key, issued by OUTDIR/ISSUER.{crt,key}
      (self-signed without --issuer). KIND: rsa2048 rsa3072 ec256 ec384.
"""
import argparse
import datetime
import ipaddress
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID


def new_key(kind):
    if kind.startswith("rsa"):
        return rsa.generate_private_key(public_exponent=65537, key_size=int(kind[3:]))
    curve = {"ec256": ec.SECP256R1(), "ec384": ec.SECP384R1()}[kind]
    return ec.generate_private_key(curve)


def load(outdir, name):
    with open(os.path.join(outdir, name + ".crt"), "rb") as f:
        cert = x509.load_pem_x509_certificate(f.read())
    with open(os.path.join(outdir, name + ".key"), "rb") as f:
        key = serialization.load_pem_private_key(f.read(), password=None)
    return cert, key


def make_cert(outdir, name, kind, issuer=None, ca=False, expired=False, cn=None, sans=(), days=3650):
    key = new_key(kind)
    subject = x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Tarvex Test"),
                         x509.NameAttribute(NameOID.COMMON_NAME, cn if cn is not None else name)])
    now = datetime.datetime.utcnow()
    if expired:
        not_before, not_after = now - datetime.timedelta(days=400), now - datetime.timedelta(days=30)
    else:
        not_before, not_after = now - datetime.timedelta(days=1), now + datetime.timedelta(days=days)
    if issuer:
        issuer_cert, issuer_key = load(outdir, issuer)
        issuer_name = issuer_cert.subject
    else:
        issuer_cert, issuer_key, issuer_name = None, key, subject
    builder = (x509.CertificateBuilder()
               .subject_name(subject).issuer_name(issuer_name)
               .public_key(key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(not_before).not_valid_after(not_after)
               .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True)
               .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False))
    if issuer_cert is not None:
        builder = builder.add_extension(
            x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()), critical=False)
    if ca:
        builder = builder.add_extension(
            x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                          data_encipherment=False, key_agreement=False, key_cert_sign=True,
                          crl_sign=True, encipher_only=False, decipher_only=False), critical=True)
    if sans:
        names = []
        for san in sans:
            kind_, value = san.split(":", 1)
            names.append(x509.IPAddress(ipaddress.ip_address(value)) if kind_ == "IP" else x509.DNSName(value))
        builder = builder.add_extension(x509.SubjectAlternativeName(names), critical=False)
        builder = builder.add_extension(
            x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH, ExtendedKeyUsageOID.CLIENT_AUTH]), critical=False)
    cert = builder.sign(issuer_key, hashes.SHA256())
    with open(os.path.join(outdir, name + ".key"), "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))
    with open(os.path.join(outdir, name + ".crt"), "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))


def concat(outdir, target, names):
    with open(os.path.join(outdir, target), "wb") as out:
        for name in names:
            with open(os.path.join(outdir, name + ".crt"), "rb") as f:
                out.write(f.read())


def trust_dir(outdir, dirname, roots):
    path = os.path.join(outdir, dirname)
    os.makedirs(path, exist_ok=True)
    for root in roots:
        with open(os.path.join(outdir, root + ".crt"), "rb") as f, open(os.path.join(path, root + ".crt"), "wb") as out:
            out.write(f.read())


LOCAL = ("DNS:localhost", "IP:127.0.0.1")


def make_default(outdir):
    os.makedirs(outdir, exist_ok=True)
    make_cert(outdir, "root-rsa", "rsa3072", ca=True)
    make_cert(outdir, "inter-rsa", "rsa2048", issuer="root-rsa", ca=True)
    make_cert(outdir, "leaf-rsa", "rsa2048", issuer="inter-rsa")
    make_cert(outdir, "leaf-rsa3072", "rsa3072", issuer="inter-rsa")
    make_cert(outdir, "leaf-expired", "rsa2048", issuer="inter-rsa", expired=True)
    make_cert(outdir, "inter-expired", "rsa2048", issuer="root-rsa", ca=True, expired=True)
    make_cert(outdir, "leaf-under-expired", "rsa2048", issuer="inter-expired")
    make_cert(outdir, "root-ec", "ec384", ca=True)
    make_cert(outdir, "inter-ec", "ec384", issuer="root-ec", ca=True)
    make_cert(outdir, "leaf-ec256", "ec256", issuer="inter-ec")
    make_cert(outdir, "leaf-ec384", "ec384", issuer="inter-ec")
    make_cert(outdir, "server", "rsa2048", issuer="inter-rsa", sans=LOCAL)
    make_cert(outdir, "server-wrong-host", "rsa2048", issuer="inter-rsa", sans=("DNS:wrong.invalid",))
    make_cert(outdir, "client", "rsa2048", issuer="inter-rsa", sans=("DNS:client.invalid",))
    make_cert(outdir, "other-root", "rsa2048", ca=True)
    make_cert(outdir, "server-other", "rsa2048", issuer="other-root", sans=LOCAL)
    concat(outdir, "server-chain.pem", ["server", "inter-rsa"])
    concat(outdir, "server-wrong-host-chain.pem", ["server-wrong-host", "inter-rsa"])
    concat(outdir, "server-other-chain.pem", ["server-other"])
    trust_dir(outdir, "trust-rsa", ["root-rsa"])
    trust_dir(outdir, "trust-ec", ["root-ec"])
    trust_dir(outdir, "trust-all", ["root-rsa", "root-ec"])
    trust_dir(outdir, "trust-other", ["other-root"])


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    d = sub.add_parser("default")
    d.add_argument("outdir")
    c = sub.add_parser("cert")
    c.add_argument("outdir")
    c.add_argument("name")
    c.add_argument("--key", default="rsa2048")
    c.add_argument("--issuer")
    c.add_argument("--ca", action="store_true")
    c.add_argument("--expired", action="store_true")
    c.add_argument("--cn")
    c.add_argument("--san", action="append", default=[])
    c.add_argument("--days", type=int, default=3650)
    args = parser.parse_args()
    if args.command == "default":
        make_default(args.outdir)
    else:
        os.makedirs(args.outdir, exist_ok=True)
        make_cert(args.outdir, args.name, args.key, args.issuer, args.ca, args.expired, args.cn,
                  args.san, args.days)
    return 0


if __name__ == "__main__":
    sys.exit(main())
