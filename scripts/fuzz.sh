#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UndefinedBehaviorSanitizer) in
# build-fuzz and runs them on their committed seed corpora.
#
#   scripts/fuzz.sh smoke [SECONDS]            every target SECONDS (default 4) on a copy of its
#                                              corpus; fails when any target finds a fault
#   scripts/fuzz.sh long [SECONDS] [NAME...]   the named targets (default all) SECONDS each
#                                              (default 300), several at once; inputs that
#                                              reach new code are merged into the committed corpus
#   scripts/fuzz.sh list                       the targets
#
# A fault leaves its input in build-fuzz/artifacts/<name>-crash-... ; replay it with
# build-fuzz/<path of the target> <that file>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TARVEX_FUZZ_BUILD_DIR:-$root/build-fuzz}
mode=${1:-smoke}
shift || true

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DTARVEX_BUILD_TESTS=OFF -DTARVEX_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzzers

mkdir -p "$build/artifacts"
# No leak is a fault of the input, and libFuzzer's own leak check doubles each run's time.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# run_one NAME PROGRAM SOURCE SECONDS MODE
run_one() {
  local name=$1 program=$2 source=$3 seconds=$4 how=$5
  local corpus=$source/corpus/$name scratch
  scratch=$(mktemp -d "$build/artifacts/$name-run.XXXXXX")
  local options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1
                 -artifact_prefix="$build/artifacts/$name-")
  [[ -f $source/$name.dict ]] && options+=(-dict="$source/$name.dict")
  local log=$scratch.log status=0
  "$program" "${options[@]}" "$scratch" "$corpus" >"$log" 2>&1 || status=$?
  if ((status == 0)) && [[ $how == long ]]; then
    "$program" -merge=1 "$corpus" "$scratch" >>"$log" 2>&1 || status=$?
  fi
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  if ((status == 0)); then
    echo "fuzz: $name: ${seconds}s, $runs runs, no fault"
  else
    echo "fuzz: $name: FAULT (exit $status); log $log" >&2
    grep -E 'ERROR:|SUMMARY:|Test unit written|terminate called|what\(\)' "$log" | head -8 >&2 || true
  fi
  rm -rf "$scratch"
  return $status
}
export -f run_one
export build

list=$build/fuzzers.txt
case $mode in
  list)
    cut -d' ' -f1 "$list"
    ;;
  smoke | long)
    default_seconds=4
    [[ $mode == long ]] && default_seconds=300
    seconds=${1:-$default_seconds}
    shift || true
    names=("$@")
    selected=$(awk -v names="${names[*]}" 'BEGIN { n = split(names, a, " "); for (i = 1; i <= n; i++) want[a[i]] = 1 }
                                          n == 0 || ($1 in want)' "$list")
    [[ -n $selected ]] || { echo "fuzz: no such target: ${names[*]}" >&2; exit 1; }
    jobs=$(nproc)
    echo "$selected" | xargs -P "$jobs" -L 1 bash -c 'run_one "$0" "$1" "$2" '"$seconds $mode"
    ;;
  *)
    sed -n '2,14p' "$0" >&2
    exit 2
    ;;
esac
