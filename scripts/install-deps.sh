#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the test suite need, and the product's
# system accounts. Idempotent and quiet when everything is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config
  # libraries the programs link
  protobuf-compiler libprotobuf-dev libcurl4-openssl-dev libssl-dev zlib1g-dev libbz2-dev
  liblzma-dev nlohmann-json3-dev rapidjson-dev libpugixml-dev liblog4cplus-dev
  libboost-locale-dev libmsgsl-dev
  # tests
  googletest libgtest-dev libgmock-dev
  # test peers: servers, proxies and independent archive, patch and crypto tools
  openssl python3 python3-cryptography tinyproxy nginx-light 7zip bsdiff libarchive-tools
  zip unzip curl iproute2 util-linux ca-certificates
  # test peers of the update service, the policy and the report schemas, XML checks
  python3-jwt python3-protobuf libxml2-utils jq
  # fuzzing and the ThreadSanitizer run: clang with libFuzzer and the sanitizers' runtimes
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  # Packaged daemons start themselves; the tests run their own instances on loopback.
  for svc in nginx tinyproxy; do
    "${sudo_cmd[@]}" systemctl disable --now "$svc" >/dev/null 2>&1 || true
  done
fi

# The product's accounts, so that ownership changes are exercised for real.
if [[ $(id -u) -eq 0 ]]; then
  getent group tarvex-wdr-group >/dev/null || groupadd --system tarvex-wdr-group
  for user in tarvex-wdr-local tarvex-wdr-updatescheduler; do
    getent passwd "$user" >/dev/null ||
      useradd --system --no-create-home --shell /usr/sbin/nologin -g tarvex-wdr-group "$user"
  done
fi
