#!/usr/bin/python3
"""Helpers of scripts/demo.sh: the demo console's answers and short summaries of a run.

  demo_steps.py console-rules SITE_JSON CDN_URL KOV_HOST RULES_OUT
      Writes the answers of the demo management console (the rules file of
      tests/support/http_test_server.py): the pre-check page, /pxr/v3, pre-registration,
      registration, the JWT and one policy chunk whose policy names the CDN, the Kov host, the
      base subscription and the features of the update site.
  demo_steps.py settings UPDATE_CONFIG
      The update settings the installer wrote, secrets left out.
  demo_steps.py report REPORT
      The download report: status and one line per product.
  demo_steps.py fetches ACCESS_LOG SKIP_LINES
      What the CDN served after the first SKIP_LINES lines of its access log
      ("$request $status $body_bytes_sent" lines).
"""
import base64
import collections
import json
import sys

ENDPOINT_ID = "demo-endpoint"
CHUNK_ID = "demo-chunk"


def reply(body, status=200):
    data = body if isinstance(body, bytes) else body.encode()
    return {"status": status, "headers": [["Content-Type", "application/json"]], "body_hex": data.hex()}


def console_rules(site_json, cdn_url, kov_host, out):
    with open(site_json) as f:
        site = json.load(f)
    with open(site["updateConfig"]) as f:
        site_settings = json.load(f)
    device = site["deviceId"]
    policy = {
        "serverNames_vesk3": {"kov": kov_host, "contentServers": [cdn_url]},
        # The console names the base product "Wendra-Base"; the site's base line carries it as
        # its prefix, which is how the downloader matches subscriptions to suites.
        "updating_cloudSubscriptions": [{"rigidName": "Wendra-Base", "tag": "RECOMMENDED", "id": "demo-base"}],
        "updating_features": site_settings.get("features", ["CORE"]),
    }
    road = [
        ("GET", "/", reply("Demo console\n")),
        ("GET", "/pxr/v3", reply("{}")),
        ("POST", "/tarvex/management/ep/install/deployment-info/2",
         reply(json.dumps({"registrationToken": "demo-deployment-token", "products": []}))),
        ("POST", "/tarvex/management/ep/register",
         reply(base64.b64encode((ENDPOINT_ID + ":demo-endpoint-secret").encode()))),
        ("POST", "/tarvex/management/ep/authenticate/endpoint/%s/role/endpoint" % ENDPOINT_ID,
         reply(json.dumps({"access_token": site["jwt"], "device_id": device, "tenant_id": site["tenantId"],
                           "expires_in": 3600}))),
        ("POST", "/pxr/v3/devices/%s/policy" % device, reply(json.dumps({"chunks": [{"chunkId": CHUNK_ID}]}))),
        ("POST", "/pxr/v3/devices/%s/policy/chunks" % device,
         reply(json.dumps({"chunks": [{"id": CHUNK_ID, "settings": policy}]}))),
    ]
    rules = [{"id": n, "method": method, "path": path, "replies": [answer]}
             for n, (method, path, answer) in enumerate(road)]
    with open(out, "w") as f:
        json.dump({"docroot": None, "rules": rules}, f, indent=1)


def settings(path):
    with open(path) as f:
        config = json.load(f)
    primary = config.get("primarySubscription", {})
    print("    CDN:           %s" % ", ".join(config.get("tarvexCdnURLs", [])))
    print("    update service: %s" % config.get("tarvexKovURL", ""))
    print("    subscription:  %s (%s)" % (primary.get("rigidName", "?"), primary.get("tag", "?")))
    print("    features:      %s" % ", ".join(config.get("features", [])))
    print("    tenant/device: %s / %s   (JWT present: %s)" % (
        config.get("tenantId", "?"), config.get("deviceId", "?"), "yes" if config.get("JWToken") else "no"))


def report(path):
    with open(path) as f:
        data = json.load(f)
    line = "    status %s" % data.get("status", "?")
    if data.get("errorDescription"):
        line += ": " + data["errorDescription"]
    print(line)
    for product in data.get("products", []):
        installed = product.get("installedVersion", "")
        print("    %-24s %-11s downloaded %-7s installed %s%s" % (
            product.get("rigidName", "?"), product.get("productStatus", "UPTODATE"),
            product.get("downloadVersion", ""), installed or "-",
            ("  (" + product["errorDescription"] + ")") if product.get("errorDescription") else ""))


def fetches(access_log, skip):
    with open(access_log) as f:
        lines = f.read().splitlines()[int(skip):]
    by_status = collections.Counter()
    body_bytes = 0
    deltas = 0
    for entry in lines:
        # "GET /path HTTP/2.0 200 1234"
        parts = entry.split()
        if len(parts) < 5:
            continue
        by_status[parts[3]] += 1
        body_bytes += int(parts[4]) if parts[4].isdigit() else 0
        deltas += parts[1].startswith("/delta") and parts[3] == "200"
    counts = ", ".join("%d x %s" % (n, status) for status, n in sorted(by_status.items()))
    print("    CDN requests: %s; %d bytes served%s" % (
        counts or "none", body_bytes, "; %d package delta(s)" % deltas if deltas else ""))


def main(argv):
    commands = {"console-rules": (console_rules, 4), "settings": (settings, 1), "report": (report, 1),
                "fetches": (fetches, 2)}
    if len(argv) < 2 or argv[1] not in commands or len(argv) - 2 != commands[argv[1]][1]:
        sys.stderr.write(__doc__)
        return 2
    commands[argv[1]][0](*argv[2:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
