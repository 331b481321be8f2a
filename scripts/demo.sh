#!/usr/bin/env bash
# The demo: installs what is missing, builds the programs (Release) and installs them into a
# stage with cmake --install, makes a signed demo update site, then registers with a demo
# management console through `installer` and runs real updates with `ZylDownloader` on the
# update_config.json it wrote: a first installation, a run with nothing new (nothing fetched
# from the CDN, no installer run) and an upgrade through package deltas.
#
# The console, the update service and the CDN (nginx) listen on 127.0.0.1 inside a private
# network and mount namespace, in which the demo CA is bind-mounted over the system CA bundle
# (the programs trust that bundle only). Everything is written below build-release/demo: the
# installation root is a sandbox there, systemctl and hutctl are stand-ins that record their
# calls, and nothing on the real system is touched.
#
#   scripts/demo.sh [--no-build]     (as root, or through sudo)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVEX_RELEASE_BUILD_DIR:-$root/build-release}
demo=$build/demo
site_tool=$root/tests/support/updatesite/update_site.py
steps=$root/scripts/demo/demo_steps.py
# The Debian interpreter, with the packages install-deps.sh installs.
python=/usr/bin/python3
cdn_port=4443
kov_port=4444
console_port=4445

step() { printf '\n==> %s\n' "$*"; }
note() { printf '    %s\n' "$*"; }
fail() {
  printf 'demo failed: %s\n' "$*" >&2
  exit 1
}

# Shows the end of a log when a step fails.
fail_with_log() {
  local what=$1 log=$2
  tail -n 20 "$log" | sed 's/^/    | /' >&2
  fail "$what (whole log: $log)"
}

# ------------------------------------------------------------------------- outside the namespace

prepare() {
  local build_programs=1
  case ${1:-} in
    --no-build) build_programs=0 ;;
    "") ;;
    *) fail "usage: scripts/demo.sh [--no-build]" ;;
  esac
  if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || fail "run as root: the demo needs a private mount namespace"
    exec sudo --preserve-env=TARVEX_RELEASE_BUILD_DIR bash "$root/scripts/demo.sh" "$@"
  fi

  step "Checking packages"
  "$root/scripts/install-deps.sh"

  if ((build_programs)); then
    build_release
  fi
  for program in base/modules/ZylDownloader/ZylDownloader bryndle/installer/installer \
    bryndle/products/ostrelConfigParser/ostrelConfigParser; do
    [[ -x $build/$program ]] || fail "$build/$program is missing: run without --no-build"
  done

  mkdir -p "$demo"
  rm -rf "$demo"/{stage,root,installer,console,calls,reports,tmp}
  mkdir -p "$demo"/{console,calls,reports,tmp}
  install_stage

  step "Making the demo update site (PKI, signed repository, update-service answers)"
  "$python" "$site_tool" build "$demo/site" --cdn-url "https://127.0.0.1:$cdn_port" \
    --kov-url "https://127.0.0.1:$kov_port" --nginx-port "$cdn_port" \
    --install-record "$demo/root/install-record.log" >"$demo/site.log" 2>&1 ||
    fail_with_log "the update site could not be made" "$demo/site.log"
  "$python" "$steps" console-rules "$demo/site/site.json" "https://127.0.0.1:$cdn_port" \
    "127.0.0.1:$kov_port" "$demo/console/rules.json"
  note "repository: $demo/site/repository"

  # No proxy of the host may leak into the namespace.
  unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
  DEMO_HOST_MOUNT_NAMESPACE=$(readlink /proc/self/ns/mnt) exec unshare --mount --net --propagation private \
    bash "$root/scripts/demo.sh" --inside-namespace
}

# Configures build-release once (Release, tests off, ccache through the project's CMake) and
# builds only the three programs; ninja rebuilds nothing that is up to date.
build_release() {
  step "Building ZylDownloader, installer and ostrelConfigParser (Release, $build)"
  local log=$build/demo-build.log
  mkdir -p "$build"
  if [[ ! -f $build/CMakeCache.txt ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVEX_BUILD_TESTS=OFF >"$log" 2>&1 ||
      fail_with_log "cmake could not configure $build" "$log"
  fi
  # Ninja's "[done/total]" lines become one progress line per tenth.
  if ! cmake --build "$build" --target ZylDownloader installer ostrelConfigParser 2>&1 | tee "$log" |
    awk 'match($0, /^\[[0-9]+\/[0-9]+\]/) {
           split(substr($0, 2, RLENGTH - 2), n, "/");
           tenth = int(10 * n[1] / n[2]);
           if (tenth > shown) { shown = tenth; printf "    %3d%% (%d of %d steps)\n", 10 * tenth, n[1], n[2]; fflush() }
         }'; then
    fail_with_log "the build failed" "$log"
  fi
  grep -q '^ninja: no work to do' "$log" && note "up to date"
  return 0
}

# Installs the programs as the product lays them out (cmake --install): bin/ with the three
# programs, lib64/ with libcommon; the demo runs them from there.
install_stage() {
  step "Installing the programs into $demo/stage (cmake --install)"
  local log=$demo/install.log
  cmake --install "$build" --prefix "$demo/stage" >"$log" 2>&1 || fail_with_log "cmake --install failed" "$log"
  note "$(cd "$demo/stage" && find bin lib64 -type f | sort | paste -sd ' ')"
}

# --------------------------------------------------------------------------- inside the namespace

server_pids=()

stop_servers() {
  local pid
  for pid in "${server_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${server_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
}

wait_for_port() {
  local port=$1 name=$2 log=$3
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    sleep 0.1
  done
  fail_with_log "$name did not start on port $port" "$log"
}

start_servers() {
  local site=$demo/site pki
  pki=$("$python" -c 'import json,sys; print(json.load(open(sys.argv[1]))["pki"])' "$site/site.json")

  nginx -p "$site/nginx" -c "$site/nginx/nginx.conf" -e "$site/nginx/error.log" >"$demo/nginx.log" 2>&1 &
  server_pids+=($!)
  echo v1 >"$demo/kov-release"
  "$python" "$site_tool" serve-kov "$site" --port "$kov_port" --answers-file "$demo/kov-release" \
    >"$demo/kov.log" 2>&1 &
  server_pids+=($!)
  "$python" "$root/tests/support/http_test_server.py" --state-dir "$demo/console" --port "$console_port" \
    --cert-chain "$pki/server-chain.pem" --key "$pki/server.key" >"$demo/console.log" 2>&1 &
  server_pids+=($!)

  wait_for_port "$cdn_port" "the CDN (nginx)" "$site/nginx/error.log"
  wait_for_port "$kov_port" "the update service" "$demo/kov.log"
  wait_for_port "$console_port" "the console" "$demo/console.log"
  note "CDN https://127.0.0.1:$cdn_port, update service https://127.0.0.1:$kov_port, console https://127.0.0.1:$console_port"
}

# The sandbox installation root: the site's trust files, the stand-in watchdog control
# program, and systemctl along PATH; both record their calls in $demo/calls.
make_sandbox() {
  cp -a "$demo/site/install-root" "$demo/root"
  mkdir -p "$demo/root/base/etc" "$demo/root/base/bin" "$demo/stand-ins"
  local name
  for name in systemctl hutctl; do
    printf '#!/bin/sh\necho "%s $*" >> "%s"\nexit 0\n' "$name" "$demo/calls/$name.log" >"$demo/stand-ins/$name"
    chmod 0755 "$demo/stand-ins/$name"
  done
  mv "$demo/stand-ins/hutctl" "$demo/root/base/bin/hutctl"
}

register() {
  step "Registering with the demo console (installer)"
  local tree=$demo/installer
  mkdir -p "$tree/work"
  # The console's CA, one folder above the staged program, where the product ships it.
  cp "$demo/site/ca-bundle.crt" "$demo/stage/pxr_rootca.crt"
  printf 'URL=https://127.0.0.1:%s/\n' "$console_port" >"$tree/credentials"
  if ! (cd "$tree/work" && env -i PATH=/usr/bin:/bin HOME="$demo" TARVEX_INSTALL="$demo/root" \
    TARVEX_TEMP_DIRECTORY="$demo/tmp" "$demo/stage/bin/installer" "$tree/credentials" demo-registration-token \
    "https://127.0.0.1:$console_port/tarvex/management/ep" --customer-token demo-customer-token \
    --products all >"$demo/installer.log" 2>&1); then
    fail_with_log "the installer failed" "$demo/installer.log"
  fi
  sed 's/^/    installer: /' "$demo/installer.log"
  note "$tree/work/update_config.json says:"
  "$python" "$steps" settings "$tree/work/update_config.json"
}

run_number=0

line_count() {
  if [[ -f $1 ]]; then wc -l <"$1"; else echo 0; fi
}
access_seen=0

update() {
  local title=$1
  run_number=$((run_number + 1))
  step "Update run $run_number: $title (ZylDownloader)"
  # The downloader reads the newest "update_report*.json" beside the new one as the
  # previous outcome.
  local report=$demo/reports/update_report_$run_number.json access=$demo/site/nginx/access.log record_seen
  access_seen=$(line_count "$access")
  record_seen=$(line_count "$demo/root/install-record.log")
  local start=$SECONDS status=0
  env -i PATH="$demo/stand-ins:/usr/bin:/bin" HOME="$demo" TARVEX_INSTALL="$demo/root" \
    "$demo/stage/bin/ZylDownloader" "$demo/installer/work/update_config.json" "$report" ||
    status=$?
  note "finished in $((SECONDS - start)) s with exit code $status; the report ($report):"
  [[ -f $report ]] || fail "no report was written (see $demo/root/logs/base/zyldownloader.log)"
  "$python" "$steps" report "$report"
  "$python" "$steps" fetches "$access" "$access_seen"
  local installed
  installed=$(tail -n "+$((record_seen + 1))" "$demo/root/install-record.log" 2>/dev/null || true)
  if [[ -n $installed ]]; then
    note "product installers ran:"
    sed 's/^/      /' <<<"$installed"
  else
    note "no product installer ran"
  fi
  ((status == 0)) || fail "update run $run_number ended with status $status (log: $demo/root/logs/base/zyldownloader.log)"
}

inside_namespace() {
  # Only ever inside the namespace prepare() made: the mount below must not reach the host.
  [[ -n ${DEMO_HOST_MOUNT_NAMESPACE:-} && $(readlink /proc/self/ns/mnt) != "$DEMO_HOST_MOUNT_NAMESPACE" ]] ||
    fail "not in the demo's private mount namespace"
  ip link set lo up
  # The programs trust the system CA bundle only; here it is the demo CA.
  mount --bind "$demo/site/ca-bundle.crt" /etc/ssl/certs/ca-certificates.crt
  trap stop_servers EXIT

  step "Starting the demo servers on loopback (private network namespace)"
  start_servers
  make_sandbox
  register

  update "first installation"
  local record_count
  record_count=$(line_count "$demo/root/install-record.log")
  update "nothing new (no file may be fetched, no installer may run)"
  if tail -n "+$((access_seen + 1))" "$demo/site/nginx/access.log" | awk '$(NF-1) != 304 {found = 1} END {exit !found}'; then
    fail "the no-change run fetched files (see $demo/site/nginx/access.log)"
  fi
  [[ $(line_count "$demo/root/install-record.log") -eq $record_count ]] || fail "the no-change run ran product installers"

  echo v2 >"$demo/kov-release"
  # Ask the update service again now rather than after the six-hour refresh period.
  touch "$demo/root/base/update/var/kov_refresh.marker"
  update "a new release: the changed products arrive as package deltas"
  tail -n "+$((access_seen + 1))" "$demo/site/nginx/access.log" | grep -q '^GET /delta[^ ]* [^ ]* 200 ' ||
    fail "the new release was not fetched through deltas"

  step "Done"
  note "installation root: $demo/root (installed: $(ls "$demo/root/base/update/var/installedproductversions" 2>/dev/null | sed 's/\.ini$//' | paste -sd ' '))"
  note "service control seen: $(cut -d' ' -f2- "$demo/calls/systemctl.log" 2>/dev/null | sort | uniq -c | awk '{printf "%s%s x%d", sep, substr($0, index($0,$2)), $1; sep=", "}')"
  note "watchdog checks seen: $(line_count "$demo/calls/hutctl.log")"
  note "logs: $demo/root/logs, $demo/installer.log, $demo/site/nginx/access.log"
}

if [[ ${1:-} == --inside-namespace ]]; then
  inside_namespace
else
  prepare "$@"
fi
