#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs the whole suite inside a private network namespace
# in which only loopback exists; then builds the test programs that start threads with clang's
# ThreadSanitizer in a build of their own and runs them the same way; then builds the fuzz
# targets with clang and runs each a few seconds on its seed corpus (scripts/fuzz.sh smoke).
# TARVEX_SKIP_TSAN=1 leaves the ThreadSanitizer run out, TARVEX_SKIP_FUZZ=1 the fuzz run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVEX_BUILD_DIR:-$root/build}
tsan_build=${TARVEX_TSAN_BUILD_DIR:-$root/build-tsan}

"$root/scripts/install-deps.sh"

# TARVEX_TEST_SEAMS: the suite points the installer at loopback servers and shortens its waits
# through environment settings that no other build honours.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVEX_SANITIZE=ON -DTARVEX_TEST_SEAMS=ON >/dev/null
cmake --build "$build"

jobs=$(nproc)
# No test may reach a real proxy.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
# Runs a shell command inside a private network namespace with only loopback up.
in_private_network() {
  if unshare -n true 2>/dev/null; then
    unshare -n bash -c "ip link set lo up && $1"
  else
    echo "warning: cannot make a private network namespace; running on the host network" >&2
    bash -c "$1"
  fi
}
in_private_network "cd '$build' && ctest --output-on-failure -j $jobs ${CTEST_ARGS:-}"

# ThreadSanitizer: only the test programs whose code under test or whose test starts threads.
# Programs whose only threads are libcurl's name resolvers or log4cplus's pool (neither ours,
# nor instrumented) are left out.
tsan_tests=(
  DigestTest                 # BackgroundDigest's worker; the hand-over under delayed waits
  ManifestLoadingTest        # the manifest check: one digest thread per algorithm of a large file
  Vesk3FetchTest             # downloads hashed on a second thread while they arrive
  Vesk3DownloadsTest         # package downloads hashed on the way
  TarvlibLoggingTest         # the shared rolling log's writer thread; the logger replacing it
  VESK3RepositorySyncTest    # the repository installs the sync log (writer thread) and syncs
  VESK3RepositoryKovTest     # each repository installs the sync log for its own root
  Vesk3RepositoryFactoryTest # the same, through the factory
  ZylDownloaderEndToEndTest  # whole downloader runs: every thread the program starts
  ThreadsTest                # NotifyPipe between two threads
  LoggingTest                # the log capture fed from another thread
)
if [[ ${TARVEX_SKIP_TSAN:-} != 1 ]]; then
  # clang's: gcc 12's ThreadSanitizer cannot start a thread in a child forked from a process
  # that has threads, and log4cplus gives every test program a thread pool from the start.
  CC=clang CXX=clang++ cmake -S "$root" -B "$tsan_build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DTARVEX_SANITIZE_THREAD=ON -DTARVEX_TEST_SEAMS=ON >/dev/null
  cmake --build "$tsan_build" --target "${tsan_tests[@]}"
  # Any report fails its program (exit code 66), in forked children too. die_after_fork=0:
  # log4cplus's pool makes every program threaded, and children forked by the tests start
  # threads of their own, which clang's runtime follows but refuses by default.
  export TSAN_OPTIONS="halt_on_error=1 die_after_fork=0 ${TSAN_OPTIONS:-}"
  # Without address-space randomisation: clang 14's ThreadSanitizer refuses to start
  # ("unexpected memory mapping") on kernels that randomise more address bits than it expects.
  in_private_network "cd '$tsan_build' && setarch \"\$(uname -m)\" -R ctest --output-on-failure -j $jobs \
    -R '^($(IFS='|'; echo "${tsan_tests[*]}"))\$'"
fi

if [[ ${TARVEX_SKIP_FUZZ:-} != 1 ]] && command -v clang++ >/dev/null; then
  "$root/scripts/fuzz.sh" smoke
fi
