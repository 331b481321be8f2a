#!/usr/bin/python3
"""Builds a complete update site for the downloader in one folder: a PKI, a signed Vesk3
repository with package deltas, the update (Kov) service's answers, the trust files of an
installation root, an update_config.json and, on request, an nginx configuration serving the
repository over HTTPS. Made with python3-cryptography, zipfile and Debian's bsdiff through the
shared test signers, independently of the code under test.

  update_site.py build OUT [--recipe FILE] [--pki DIR] [--cdn-url URL] [--kov-url URL]
                           [--nginx-port N] [--install-record PATH] [--payload-kib N] [--faults]
  update_site.py serve-kov OUT --port N [--release NAME] [--answers-file FILE]

build writes OUT (made if missing; files of an earlier build are replaced):

  OUT/site.json           what was built (below); the only file consumers need to read
  OUT/pki/                the PKI (make_pki.py default layout) unless --pki names one
  OUT/ca-bundle.crt       the CA certificate clients must trust for TLS to the CDN and Kov
  OUT/repository/         suite/, package/, delta/, delta-2/, delta-3/: the CDN's document root
  OUT/kov/RELEASE.json    the Kov answer body for each release
  OUT/install-root/       copy into TARVEX_INSTALL: var/lock/, logs/base/, base/update/var/,
                          base/update/rootcerts/root.crt (trusted for suites, deltas,
                          manifests and the Kov answer's signature)
  OUT/update_config.json  update settings naming the CDN and Kov URLs, the site's tenant,
                          device and token, the base subscription and the products' features
  OUT/nginx/nginx.conf    with --nginx-port: "nginx -p OUT/nginx -c OUT/nginx/nginx.conf" serves
                          the repository on https://127.0.0.1:PORT (access.log: request, status,
                          body bytes)

Recipe (JSON; every key optional, the command-line options win):
  {"pki": DIR, "cdn_url": URL, "kov_url": URL, "nginx_port": N, "install_record": PATH,
   "payload_kib": N, "faults": BOOL, "tenant_id": T, "device_id": D, "jwt": TOKEN,
   "install_interpreter": "PROGRAM [ARG]" (what follows "#!" in each install.sh, default /bin/sh),
   "releases": {RELEASE: {"suites": {SUITE: {LINE: VERSION or {"version": V, "defect": D}
                                                     or {"version": V, "content": C}}},
                          "signer": "trusted" or "untrusted"}}}

Default releases (suite "Wendra-Base-component" holds the base and the Alpha plugin, suite
"Wendra-Plugin-Beta" the Beta plugin):
  v1       base 1.0.0, Alpha 1.0.0, Beta 1.0.0
  v2       base 1.1.0, Alpha 1.1.0 (both reachable by a delta from 1.0.0), Beta 1.0.0
  removed  as v2 without Alpha
  content  v1 with other content in the base and Alpha at the same versions (content r2)
With --faults ("faults": true) four more, each built on v1:
  bad-signature      the v1 suites under new names, signed by a certificate of an untrusted root
  manifest-mismatch  Alpha 1.2.0, whose payload differs from what its signed manifest lists
  hostile-package    Beta 1.2.0, whose package also holds an entry named "../escape.txt"
  unsafe-line        Beta 1.3.0, whose package ref names the line "../../../../escaped"

Products: line L at version V is package L_V.zip (nonce n1; defects and contents use the
defect or content as nonce and name suffix, L_V-C.zip), decode path L, feature CORE, ALPHA or
BETA. A content C changes the payload only; the installer records its version as V/C. Its
folder holds VERSION.ini (PRODUCT_VERSION = V),
install.sh, files/payload.bin (payload_kib KiB of seeded random bytes, default 160, so that the
package is large enough for a delta; versions differ in one small region) and a signed
manifest.dat listing the other three. install.sh appends "install L V ARGS" to the install
record (default "$TARVEX_INSTALL/install-record.log"), writes the line's VERSION ini and its
tracker line, and installs an uninstall script: base/update/var/installedproducts/L.sh for a
plugin, bin/uninstall.sh plus the installation marker .tarvex for the base. An uninstall
script appends "uninstall L ARGS" to the record, removes the line's VERSION ini and itself.
When "$TARVEX_INSTALL/hold-at" holds "install L", the installer, once done, writes its process id
to "$TARVEX_INSTALL/held" and waits (sleep 120) for whoever set the hold to end it.

site.json:
  {"pki": DIR, "caBundle": FILE, "repository": DIR, "installRoot": DIR, "updateConfig": FILE,
   "nginxConf": FILE or null, "tenantId": T, "deviceId": D, "jwt": TOKEN,
   "installRecord": PATH or null,
   "releases": {RELEASE: {"kovAnswer": FILE, "kovBody": TEXT, "suites": [FILE NAME, ...],
                          "products": {LINE: VERSION}}}}

serve-kov answers POST /v3/<tenant>/<device> (any tenant and device) over HTTPS on 127.0.0.1:PORT with the chosen
release's answer, freshly signed (RS384 JWT with an x5c chain, as kov_answer.py signs) by the
site's PKI, using its "server" certificate for TLS. With --answers-file, the release named in
that file (first line) is served, read at each request, so a caller can switch releases.
"""
import argparse
import base64
import hashlib
import io
import json
import os
import random
import shutil
import ssl
import struct
import subprocess
import sys
import tempfile
import zipfile
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
SUPPORT = os.path.dirname(HERE)
for folder in ("repository", "signing", "signedfile", "kov"):
    sys.path.insert(0, os.path.join(SUPPORT, folder))

import repository_publisher  # noqa: E402
from fixture_signer import manifest as signed_manifest  # noqa: E402

BASE = "Wendra-Base-component"
ALPHA = "Wendra-Plugin-Alpha"
BETA = "Wendra-Plugin-Beta"
FEATURES = {BASE: "CORE", ALPHA: "ALPHA", BETA: "BETA"}
PLATFORM = "LINUX_INTEL_LIBC6"

# Signed repository files (suites, deltas) and manifests: the chain of the PKI's root-rsa.
TRUSTED = {"signer": "leaf-rsa", "chain": ["inter-rsa"], "digest": "sha384", "algorithm": 8}
UNTRUSTED = {"signer": "server-other", "chain": [], "digest": "sha384", "algorithm": 8}
MANIFEST_SIGNATURE = {"digest": "sha384", "signer": "leaf-rsa3072", "chain": ["inter-rsa"]}

# Hash extra field of package entries: header 0x1A51, algorithm 23 (SHA-256), 32 bytes.
HASH_FIELD = 0x1A51
SHA256_ID = 23

DEFAULT_RELEASES = {
    "v1": {"suites": {BASE: {BASE: "1.0.0", ALPHA: "1.0.0"}, BETA: {BETA: "1.0.0"}}},
    "v2": {"suites": {BASE: {BASE: "1.1.0", ALPHA: "1.1.0"}, BETA: {BETA: "1.0.0"}}},
    "removed": {"suites": {BASE: {BASE: "1.1.0"}, BETA: {BETA: "1.0.0"}}},
    "content": {"suites": {BASE: {BASE: {"version": "1.0.0", "content": "r2"},
                                  ALPHA: {"version": "1.0.0", "content": "r2"}},
                           BETA: {BETA: "1.0.0"}}},
}
FAULT_RELEASES = {
    "bad-signature": {"suites": DEFAULT_RELEASES["v1"]["suites"], "signer": "untrusted"},
    "manifest-mismatch": {"suites": {BASE: {BASE: "1.0.0", ALPHA: {"version": "1.2.0", "defect": "manifest-mismatch"}},
                                     BETA: {BETA: "1.0.0"}}},
    "hostile-package": {"suites": {BASE: {BASE: "1.0.0", ALPHA: "1.0.0"},
                                   BETA: {BETA: {"version": "1.2.0", "defect": "hostile-path"}}}},
    "unsafe-line": {"suites": {BASE: {BASE: "1.0.0", ALPHA: "1.0.0"},
                               BETA: {BETA: {"version": "1.3.0", "defect": "unsafe-line"}}}},
}
DEFECTS = ("manifest-mismatch", "hostile-path", "unsafe-line")
UNSAFE_LINE = "../../../../escaped"


def write_file(path, content, mode=None):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)
    if mode is not None:
        os.chmod(path, mode)


def shell_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


# ---------------------------------------------------------------- products


def payload(line, version, size, content=None):
    """Seeded random bytes; every version and content of a line differs from the first in one
    region."""
    data = bytearray(random.Random("payload:" + line).randbytes(size))
    if size and (version != "1.0.0" or content):
        stamp = hashlib.sha256(("version:%s/%s" % (version, content or "")).encode()).digest() * 2
        offset = size // 3
        data[offset:offset + len(stamp)] = stamp[:max(0, min(len(stamp), size - offset))]
    return bytes(data)


def install_script(line, version, record, label, interpreter="/bin/sh"):
    """The product's installer: records its run (as version `label`) and installs what the
    downloader looks for. The uninstall script it leaves reads TARVEX_INSTALL when it runs, so an
    installation root can be copied elsewhere."""
    record_word = shell_quote(record) if record else '"${TARVEX_INSTALL:?}/install-record.log"'
    var = '"${TARVEX_INSTALL:?}/base/update/var"'
    uninstall = ('"$root/base/update/var/installedproducts/%s.sh"' % line if line != BASE
                 else '"$root/bin/uninstall.sh"')
    lines = [
        "#!" + interpreter,
        "# Installer of %s %s (generated test product)." % (line, version),
        "set -e",
        'root="${TARVEX_INSTALL:?TARVEX_INSTALL is not set}"',
        'echo "install %s %s $*" >> %s' % (line, label, record_word),
        'var="$root/base/update/var"',
        'mkdir -p "$var/installedproductversions" "$var/installedproducts" "$root/bin"',
        "printf 'PRODUCT_VERSION = %s\\n' > \"$var/installedproductversions/%s.ini\"" % (version, line),
        'echo "%s,%s" >> "$var/update_tracker"' % (line.lower(), line),
        "cat > %s <<'EOF'" % uninstall,
        "#!/bin/sh",
        'echo "uninstall %s $*" >> %s' % (line, record_word),
        'rm -f %s/installedproductversions/%s.ini "$0"' % (var, line),
        "EOF",
        "chmod 700 %s" % uninstall,
    ]
    if line == BASE:
        lines.append(': > "$root/.tarvex"')
    lines += [
        'if [ "$(cat "$root/hold-at" 2>/dev/null)" = "install %s" ]; then' % line,
        '  echo $$ > "$root/held"',
        "  exec sleep 120",
        "fi",
    ]
    return ("\n".join(lines) + "\n").encode()


def product_files(line, version, record, payload_size, content=None, interpreter="/bin/sh"):
    """The files of a product folder, without its manifest, in manifest order."""
    label = "%s/%s" % (version, content) if content else version
    return [
        ("VERSION.ini", ("PRODUCT_VERSION = %s\n" % version).encode()),
        ("install.sh", install_script(line, version, record, label, interpreter)),
        ("files/payload.bin", payload(line, version, payload_size, content)),
    ]


def manifest_for(pki, work, files):
    """manifest.dat listing the files with their SHA-256, signed as the vendor signs."""
    lines = []
    for index, (name, content) in enumerate(files):
        path = os.path.join(work, "manifest-input-%d" % index)
        write_file(path, content)
        lines.append({"path": name, "file": path, "digests": ["sha256"]})
    return signed_manifest(pki, {"body": lines, "strong": [MANIFEST_SIGNATURE]})


def hashed_info(name, content, compress=zipfile.ZIP_DEFLATED):
    info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
    info.compress_type = compress
    info.external_attr = 0o644 << 16
    info.extra = struct.pack("<HHHH", HASH_FIELD, 4 + 32, SHA256_ID, 32) + hashlib.sha256(content).digest()
    return info


def zip_bytes(entries, compress=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        for name, content in entries:
            archive.writestr(hashed_info(name, content, compress), content)
    return buffer.getvalue()


class Product:
    """One package: a line at a version, possibly with a defect or another content."""

    def __init__(self, line, version, defect=None, content=None):
        if defect is not None and defect not in DEFECTS:
            raise ValueError("unknown defect %r (known: %s)" % (defect, ", ".join(DEFECTS)))
        if defect and content:
            raise ValueError("a product has a defect or a content, not both")
        self.line, self.version, self.defect, self.content = line, version, defect, content
        variant = defect or content
        self.nonce = variant.replace("-", "") if variant else "n1"
        suffix = "-" + variant if variant else ""
        self.src = "%s_%s%s.zip" % (line, version, suffix)
        self.line_id = UNSAFE_LINE if defect == "unsafe-line" else line
        self.entries = None

    def key(self):
        return (self.line, self.version, self.defect, self.content)

    def build(self, pki, work, record, payload_size, interpreter):
        files = product_files(self.line, self.version, record, payload_size, self.content, interpreter)
        signed = manifest_for(pki, work, files)
        if self.defect == "manifest-mismatch":
            name, content = files[2]
            files[2] = (name, content[:-1] + bytes([content[-1] ^ 0xFF]) if content else b"tampered")
        self.entries = files + [("manifest.dat", signed)]
        if self.defect == "hostile-path":
            self.entries.append(("../escape.txt", b"written outside the product folder\n"))
        return zip_bytes(self.entries)


def parse_release_products(release):
    """{suite: [Product]} of a release recipe."""
    suites = {}
    for suite, lines in release["suites"].items():
        products = []
        for line, spec in lines.items():
            if isinstance(spec, str):
                products.append(Product(line, spec))
            else:
                products.append(Product(line, spec["version"], spec.get("defect"), spec.get("content")))
        suites[suite] = products
    return suites


# ---------------------------------------------------------------- deltas


def bsdiff(old, new):
    with tempfile.TemporaryDirectory(prefix="update-site-") as work:
        paths = [os.path.join(work, name) for name in ("old", "new", "patch")]
        write_file(paths[0], old)
        write_file(paths[1], new)
        subprocess.run(["bsdiff"] + paths, check=True)
        with open(paths[2], "rb") as f:
            return f.read()


def delta_body(old, new, old_zip, new_zip):
    """The delta zip (stored) rebuilding `new` from `old`: copies, bsdiff patches, new files."""
    old_entries = dict(old.entries)
    instructions = []
    members = []
    for index, (name, content) in enumerate(new.entries):
        salt = hashlib.sha256(("salt:%s:%s:%d" % (new.line, new.version, index)).encode()).hexdigest()[:32]
        attributes = 'new-entry="%s" aes-salt="%s"' % (name, salt)
        if old_entries.get(name) == content:
            instructions.append('<copy-file %s old-entry="%s"/>' % (attributes, name))
        elif name in old_entries:
            patch = "patch/%d" % index
            members.append((patch, bsdiff(old_entries[name], content)))
            instructions.append('<patch-file %s old-entry="%s" entry="%s" algo="bsdiff" sha256="%s"/>'
                                % (attributes, name, patch, hashlib.sha256(content).hexdigest()))
        else:
            created = "new/%d" % index
            members.append((created, content))
            instructions.append('<create-file %s entry="%s"/>' % (attributes, created))
    root = ('<package-delta name="%s" new-sha256="%s" new-size="%d" new-version="%s" old-sha256="%s" '
            'old-size="%d" old-version="%s">' % (new.line, hashlib.sha256(new_zip).hexdigest(), len(new_zip),
                                                 new.version, hashlib.sha256(old_zip).hexdigest(), len(old_zip),
                                                 old.version))
    xml = ('<?xml version="1.0" encoding="utf-8"?>' + root + "".join(instructions) + "</package-delta>").encode()
    return zip_bytes([("delta.xml", xml)] + members, zipfile.ZIP_STORED)


def version_key(version):
    return [int(part) if part.isdigit() else part for part in version.split(".")]


# ---------------------------------------------------------------- site


class Site:
    def __init__(self, out, recipe):
        self.out = os.path.abspath(out)
        self.recipe = recipe
        self.repository = os.path.join(self.out, "repository")
        self.work = os.path.join(self.out, "work")
        self.record = recipe.get("install_record")
        self.payload_size = int(recipe.get("payload_kib", 160)) * 1024
        self.interpreter = recipe.get("install_interpreter", "/bin/sh")
        self.tenant = recipe.get("tenant_id", "site-tenant")
        self.device = recipe.get("device_id", "site-device")
        self.jwt = recipe.get("jwt", "site-token")
        releases = dict(recipe.get("releases") or DEFAULT_RELEASES)
        if recipe.get("faults"):
            releases.update(FAULT_RELEASES)
        self.releases = releases

    def build(self):
        for folder in ("repository", "kov", "install-root", "work", "nginx"):
            shutil.rmtree(os.path.join(self.out, folder), ignore_errors=True)
        os.makedirs(self.out, exist_ok=True)
        self.pki = self.make_pki()
        self.ca_bundle = os.path.join(self.out, "ca-bundle.crt")
        shutil.copyfile(os.path.join(self.pki, "root-rsa.crt"), self.ca_bundle)
        packages = self.publish_packages()
        self.publish_deltas(packages)
        releases = self.publish_suites(packages)
        install_root = self.make_install_root()
        update_config = self.write_update_config()
        nginx_conf = self.write_nginx_conf() if self.recipe.get("nginx_port") else None
        shutil.rmtree(self.work, ignore_errors=True)
        summary = {"pki": self.pki, "caBundle": self.ca_bundle, "repository": self.repository,
                   "installRoot": install_root, "updateConfig": update_config, "nginxConf": nginx_conf,
                   "tenantId": self.tenant, "deviceId": self.device, "jwt": self.jwt,
                   "installRecord": self.record, "releases": releases}
        write_file(os.path.join(self.out, "site.json"), json.dumps(summary, indent=2).encode())
        return summary

    def make_pki(self):
        given = self.recipe.get("pki")
        if given:
            return os.path.abspath(given)
        pki = os.path.join(self.out, "pki")
        if not os.path.isfile(os.path.join(pki, "server-other.crt")):
            subprocess.run([sys.executable, os.path.join(SUPPORT, "make_pki.py"), "default", pki], check=True)
        return pki

    def products(self):
        found = {}
        for release in self.releases.values():
            for products in parse_release_products(release).values():
                for product in products:
                    found.setdefault(product.key(), product)
        return found

    def publish_packages(self):
        packages = {}
        for key, product in sorted(self.products().items(), key=lambda item: str(item[0])):
            work = os.path.join(self.work, product.src)
            os.makedirs(work, exist_ok=True)
            zipped = product.build(self.pki, work, self.record, self.payload_size, self.interpreter)
            write_file(os.path.join(self.repository, "package", product.src), zipped)
            packages[key] = (product, zipped)
        return packages

    def publish_deltas(self, packages):
        clean = {}
        for (line, version, defect, content), value in packages.items():
            if defect is None and content is None:
                clean.setdefault(line, []).append(value)
        for line, versions in clean.items():
            versions.sort(key=lambda value: version_key(value[0].version))
            for i, (old, old_zip) in enumerate(versions):
                for new, new_zip in versions[i + 1:]:
                    body = delta_body(old, new, old_zip, new_zip)
                    signed = repository_publisher.sign(self.pki, body, TRUSTED)
                    name = "%s_%s.%s_%s.%s.dat" % (line, old.version, old.nonce, new.version, new.nonce)
                    for folder in ("delta", "delta-2", "delta-3"):
                        write_file(os.path.join(self.repository, folder, name), signed)

    def publish_suites(self, packages):
        summary = {}
        for number, (name, release) in enumerate(self.releases.items(), start=1):
            signature = UNTRUSTED if release.get("signer") == "untrusted" else TRUSTED
            files, versions = [], {}
            for suite, products in parse_release_products(release).items():
                refs = []
                for product in products:
                    refs.append({"src": product.src, "name": product.line, "version": product.version,
                                 "nonce": product.nonce, "lineId": product.line_id, "decodePath": product.line,
                                 "features": [FEATURES.get(product.line, "CORE")], "platforms": [PLATFORM]})
                    versions[product.line] = product.version
                item = {"name": suite, "version": str(number), "nonce": "n1",
                        "marketingVersion": "2026.%d" % number, "packageRefs": refs, "signature": signature}
                files.append(repository_publisher.suite(self.pki, self.repository, item)["path"].split("/", 1)[1])
            body = json.dumps({"suites": files, "release-groups": ["GA"]})
            answer = os.path.join(self.out, "kov", name + ".json")
            write_file(answer, body.encode())
            summary[name] = {"kovAnswer": answer, "kovBody": body, "suites": files, "products": versions}
        return summary

    def make_install_root(self):
        root = os.path.join(self.out, "install-root")
        for folder in ("var/lock", "logs/base", "base/update/var", "base/update/rootcerts"):
            os.makedirs(os.path.join(root, folder), exist_ok=True)
        shutil.copyfile(os.path.join(self.pki, "root-rsa.crt"), os.path.join(root, "base/update/rootcerts/root.crt"))
        return root

    def write_update_config(self):
        config = {
            "tarvexCdnURLs": [self.recipe.get("cdn_url", "https://127.0.0.1:4443")],
            "tarvexKovURL": self.recipe.get("kov_url", "https://127.0.0.1:4444"),
            "JWToken": self.jwt,
            "tenantId": self.tenant,
            "deviceId": self.device,
            "primarySubscription": {"rigidName": BASE, "tag": "RECOMMENDED"},
            "features": ["CORE", "ALPHA", "BETA"],
        }
        path = os.path.join(self.out, "update_config.json")
        write_file(path, (json.dumps(config, indent=2) + "\n").encode())
        return path

    def write_nginx_conf(self):
        folder = os.path.join(self.out, "nginx")
        os.makedirs(os.path.join(folder, "tmp"), exist_ok=True)

        def quoted(path):
            return '"' + path.replace("\\", "\\\\").replace('"', '\\"') + '"'

        temp = "".join("  %s_temp_path %s;\n" % (kind, quoted(os.path.join(folder, "tmp", kind)))
                       for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        text = ("daemon off;\nmaster_process off;\n"
                "pid %s;\nerror_log %s info;\nevents { worker_connections 64; }\nhttp {\n"
                "  log_format site '$request $status $body_bytes_sent';\n  access_log %s site;\n%s"
                "  default_type application/octet-stream;\n  sendfile on;\n  server {\n"
                "    listen 127.0.0.1:%d ssl http2;\n    server_name localhost;\n"
                "    ssl_certificate %s;\n    ssl_certificate_key %s;\n    root %s;\n  }\n}\n"
                % (quoted(os.path.join(folder, "nginx.pid")), quoted(os.path.join(folder, "error.log")),
                   quoted(os.path.join(folder, "access.log")), temp, int(self.recipe["nginx_port"]),
                   quoted(os.path.join(self.pki, "server-chain.pem")), quoted(os.path.join(self.pki, "server.key")),
                   quoted(self.repository)))
        path = os.path.join(folder, "nginx.conf")
        write_file(path, text.encode())
        return path


# ---------------------------------------------------------------- Kov service


def serve_kov(out, port, release, answers_file):
    import kov_answer  # python3-jwt is needed only here

    with open(os.path.join(out, "site.json")) as f:
        site = json.load(f)

    def current_release():
        if answers_file:
            with open(answers_file) as f:
                return f.readline().strip()
        return release

    class Handler(BaseHTTPRequestHandler):
        def do_POST(self):
            self.rfile.read(int(self.headers.get("Content-Length", "0") or 0))
            name = current_release()
            # Any tenant and device: the settings may come from a registration with other ids.
            parts = self.path.split("/")
            if len(parts) != 4 or parts[1] != "v3" or name not in site["releases"]:
                self.send_error(404)
                return
            answer = kov_answer.answer(site["pki"], {"body": site["releases"][name]["kovBody"]})
            body = answer["body"].encode()
            self.send_response(200)
            for header, value in answer["headers"]:
                if header.lower() != "date":
                    self.send_header(header, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, format, *args):
            sys.stderr.write("kov: " + (format % args) + "\n")

    server = ThreadingHTTPServer(("127.0.0.1", port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(site["pki"], "server-chain.pem"), os.path.join(site["pki"], "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    build = commands.add_parser("build")
    build.add_argument("out")
    build.add_argument("--recipe")
    build.add_argument("--pki")
    build.add_argument("--cdn-url")
    build.add_argument("--kov-url")
    build.add_argument("--nginx-port", type=int)
    build.add_argument("--install-record")
    build.add_argument("--payload-kib", type=int)
    build.add_argument("--faults", action="store_true", default=None)
    serve = commands.add_parser("serve-kov")
    serve.add_argument("out")
    serve.add_argument("--port", type=int, required=True)
    serve.add_argument("--release", default="v1")
    serve.add_argument("--answers-file")
    args = parser.parse_args()

    if args.command == "serve-kov":
        serve_kov(os.path.abspath(args.out), args.port, args.release, args.answers_file)
        return 0
    recipe = {}
    if args.recipe:
        with open(args.recipe) as f:
            recipe = json.load(f)
    for key in ("pki", "cdn_url", "kov_url", "nginx_port", "install_record", "payload_kib", "faults"):
        value = getattr(args, key)
        if value is not None:
            recipe[key] = value
    Site(args.out, recipe).build()
    return 0


if __name__ == "__main__":
    sys.exit(main())
