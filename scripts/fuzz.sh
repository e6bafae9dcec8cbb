#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (ASan and UBSan on) in
# build-fuzz/ and runs each of them for SECONDS (default 600) on a working
# copy of its seed corpus. Inputs that fail are written to
# build-fuzz/artifacts/<target>/; copy them into fuzz/regressions/<target>/ so
# that every build replays them. Prints executions and executions per second.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

SECONDS_EACH=${1:-600}
shift || true
CXX_FUZZ=$(command -v clang++-14 || command -v clang++ || true)
CC_FUZZ=$(command -v clang-14 || command -v clang || true)
if [ -z "$CXX_FUZZ" ] || [ -z "$CC_FUZZ" ]; then
  echo "fuzz.sh: clang is not installed; skipping the fuzz run" >&2
  exit 0
fi

mkdir -p build-fuzz
CC=$CC_FUZZ CXX=$CXX_FUZZ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVALDOR_FUZZ=ON -DVALDOR_SANITIZE=ON > build-fuzz/configure.log 2>&1 || { cat build-fuzz/configure.log; exit 1; }
targets=("$@")
if ((${#targets[@]} == 0)); then
  for f in fuzz/*_fuzz.cpp; do
    n=$(basename "$f" _fuzz.cpp)
    targets+=("$n")
  done
fi
cmake --build build-fuzz -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TZ=America/New_York QT_QPA_PLATFORM=offscreen
status=0
for n in "${targets[@]}"; do
  work=build-fuzz/corpus/$n
  artifacts=build-fuzz/artifacts/$n
  mkdir -p "$work" "$artifacts"
  [ -d "fuzz/corpus/$n" ] && cp -rn "fuzz/corpus/$n/." "$work/"
  dict=()
  [ -f "fuzz/dict/$n.dict" ] && dict=(-dict="fuzz/dict/$n.dict")
  log=build-fuzz/$n.log
  if ./build-fuzz/fuzz/fuzz_"$n" "$work" "${dict[@]}" -max_total_time="$SECONDS_EACH" \
      -timeout=20 -rss_limit_mb=2560 -max_len=1100000 -print_final_stats=1 \
      -artifact_prefix="$artifacts/" > "$log" 2>&1; then
    result=ok
  else
    result=FAILED
    status=1
  fi
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  printf '%-16s %-6s %10s executions %8s per second\n' "$n" "$result" "$execs" "$speed"
  if [ "$result" = FAILED ]; then tail -40 "$log"; fi
done
exit $status
