#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs the whole suite inside a private network namespace
# in which only loopback exists; then builds the fuzz targets with clang and runs each a few
# seconds on its seed corpus (scripts/fuzz.sh smoke).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVEX_BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"

# TARVEX_TEST_SEAMS: the suite points the installer at loopback servers and shortens its waits
# through environment settings that no other build honours.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVEX_SANITIZE=ON -DTARVEX_TEST_SEAMS=ON >/dev/null
cmake --build "$build"

jobs=$(nproc)
# No test may reach a real proxy.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
run_tests="cd '$build' && ctest --output-on-failure -j $jobs ${CTEST_ARGS:-}"
if unshare -n true 2>/dev/null; then
  unshare -n bash -c "ip link set lo up && $run_tests"
else
  echo "warning: cannot make a private network namespace; running on the host network" >&2
  bash -c "$run_tests"
fi

if [[ ${TARVEX_SKIP_FUZZ:-} != 1 ]] && command -v clang++ >/dev/null; then
  "$root/scripts/fuzz.sh" smoke
fi
