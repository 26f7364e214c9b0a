#!/usr/bin/env bash
# hostile-fuzz.sh [--runs N] [--jobs J] [--seed S] [--fuzzer PATH] [--seeds DIR] [--work DIR]
#                 [--max-len BYTES] [--timeout SECONDS]
#
# Runs a fuzzer from its seed corpus for N executions in all (default 10
# million) over J parallel workers (default 1), worker j with the random seed
# S+j-1 (default S = 1), in a fresh work directory so every run starts from
# the same corpus and the same seed gives the same run. Exits non-zero when
# the fuzzer finds a crash, a leak, an input over the memory limit or one
# slower than the timeout (default 10 s); the input is left in the work
# directory. Inputs grow to at most BYTES (default 4096). Without --fuzzer it
# builds the host tree in $BUILD_DIR/native first and runs the payload
# fuzzer, which checks the launcher's inflater against zlib's as well;
# fuzz/pe_fuzz is the packer's (seeds: fuzz/make_pe_seeds.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=10000000
jobs=1
seed=1
fuzzer=""
seeds=""
work=""
max_len=4096
timeout=10
while [ $# -gt 0 ]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --fuzzer) fuzzer=$2; shift 2 ;;
    --seeds) seeds=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --max-len) max_len=$2; shift 2 ;;
    --timeout) timeout=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

if [ -z "$fuzzer" ]; then
  third_party=${BUILD_DIR:-$root/build}/third_party
  bash "$root/scripts/fetch-source-packages.sh" "$third_party"
  build=${BUILD_DIR:-$root/build}/native
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DLIBDEFLATE_SOURCE_DIR="$third_party/libdeflate" >/dev/null
  cmake --build "$build" --target payload_fuzz -j 4 >/dev/null
  fuzzer=$build/fuzz/payload_fuzz
  seeds=$build/fuzz/seeds
fi
[ -x "$fuzzer" ] || { echo "no fuzzer at $fuzzer" >&2; exit 1; }
# The workers run in the work directory.
fuzzer=$(realpath "$fuzzer")
seeds=$(realpath "$seeds")
work=${work:-$(dirname "$fuzzer")/long-run}

rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
cd "$work"
per_job=$(( (runs + jobs - 1) / jobs ))
status=0
pids=()
for j in $(seq 1 "$jobs"); do
  # New inputs go to a corpus of the worker's own; the seeds stay untouched.
  mkdir -p "corpus/$j"
  "$fuzzer" -runs="$per_job" -seed=$((seed + j - 1)) -max_len="$max_len" -timeout="$timeout" -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/artifacts/" "corpus/$j" "$seeds" \
    >"worker-$j.log" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

total=0
for j in $(seq 1 "$jobs"); do
  done_runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "worker-$j.log" | grep -o '[0-9]*$' || echo 0)
  total=$((total + done_runs))
done
name=$(basename "$fuzzer")
coverage=$(grep -h -o 'cov: [0-9]* ft: [0-9]*' worker-*.log | sort -t' ' -k2,2n | tail -n 1 || true)
echo "$name: $total executions over $jobs worker(s); best $coverage"
if [ $status -ne 0 ] || [ -n "$(ls -A artifacts)" ]; then
  echo "$name FAILED; inputs in $work/artifacts:" >&2
  ls -la artifacts >&2
  for j in $(seq 1 "$jobs"); do grep -E -A20 'ERROR|runtime error|deadly signal' "worker-$j.log" >&2 || true; done
  exit 1
fi
