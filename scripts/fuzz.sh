#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each for a while.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default 60); TARGET names such as gpt or fuzz_gpt (default
# all). The build goes to ${FUZZ_BUILD_DIR:-build-fuzz}; seeds are made from
# small real images by scripts/make-fuzz-seeds.py into <build>/seeds, and each
# target keeps its corpus in <build>/corpus/<target> between runs. A finding
# stops its target and leaves the input in <build>/findings/; the script then
# ends with status 1. Each target runs in one process; FUZZ_JOBS=N runs N
# targets at a time (each still for SECONDS), to use more cores.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_PER_TARGET=${1:-60}
shift || true
BUILD=${FUZZ_BUILD_DIR:-build-fuzz}

# FUZZ_NO_BUILD=1 runs the targets as built, so that several streams can run
# side by side while the sources change. FUZZ_TIMEOUT (seconds per input,
# default 20) is wall time: raise it for streams run at a low priority beside
# other work, which can stall them far longer than any input takes.
if [ -z "${FUZZ_NO_BUILD:-}" ]; then
  scripts/install-deps.sh --fuzz
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DSALVORA_BUILD_FUZZ=ON -DSALVORA_BUILD_TESTS=OFF -DSALVORA_BUILD_GUI=OFF "${launcher[@]}" >/dev/null
  # The salvora program only writes the recovery logs that seed the log
  # target: FUZZ_SALVORA names one already built (CI's first build) instead.
  salvora_target=()
  [ -n "${FUZZ_SALVORA:-}" ] || salvora_target=(salvora)
  cmake --build "$BUILD" -j"${FUZZ_BUILD_JOBS:-$(nproc)}" --target fuzz_all "${salvora_target[@]}"
fi

if [ ! -d "$BUILD/seeds" ]; then
  scripts/make-fuzz-seeds.py "$BUILD/seeds.tmp" --salvora "${FUZZ_SALVORA:-$BUILD/cli/salvora}"
  mv "$BUILD/seeds.tmp" "$BUILD/seeds"
fi

targets=()
if [ $# -gt 0 ]; then
  for t in "$@"; do targets+=("fuzz_${t#fuzz_}"); done
else
  for f in fuzz/*_fuzz.cpp; do n=$(basename "$f" _fuzz.cpp); targets+=("fuzz_$n"); done
fi

mkdir -p "$BUILD/findings"

# Runs one target and leaves its line of the table (and, on a finding, the
# lines of its log that say what) in findings/<target>.result.
run_target() {
  local t=$1 name=${1#fuzz_} rc runs rate
  local corpus="$BUILD/corpus/$t" log="$BUILD/findings/$t.log" result="$BUILD/findings/$t.result"
  mkdir -p "$corpus"
  local dirs=("$corpus")
  [ -d "$BUILD/seeds/$name" ] && dirs+=("$BUILD/seeds/$name")
  # Inputs of a whole window or disk cost more to mutate and run than the
  # paths they reach need: these targets get a shorter cap.
  local cap=()
  case $name in
    raw_signatures|volume_geometry|compound_extent|*_extent) cap=(-max_len=65536) ;;
  esac
  set +e
  "$BUILD/fuzz/$t" -max_total_time="$SECONDS_PER_TARGET" "${cap[@]}" -timeout="${FUZZ_TIMEOUT:-20}" -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$BUILD/findings/$t-" "${dirs[@]}" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  runs=${runs:-0}
  rate=$(( runs / (SECONDS_PER_TARGET > 0 ? SECONDS_PER_TARGET : 1) ))
  if [ $rc -eq 0 ]; then
    printf '%-22s %14s %8s %s\n' "$t" "$runs" "$rate" ok >"$result"
  else
    { printf '%-22s %14s %8s %s\n' "$t" "$runs" "$rate" "FINDING (see $log)"
      grep -E 'ERROR|runtime error|SUMMARY|Test unit written' "$log" | head -5 | sed 's/^/    /'
    } >"$result"
  fi
  return $rc
}

# FUZZ_JOBS targets run side by side (default 1), each for its full time in a
# process of its own; the table keeps the order of the targets.
jobs_at_once=${FUZZ_JOBS:-1}
printf '%-22s %14s %8s %s\n' target executions exec/s result
for t in "${targets[@]}"; do
  rm -f "$BUILD/findings/$t.result" "$BUILD/findings/$t.rc"
  if [ "$jobs_at_once" -le 1 ]; then
    run_target "$t" && echo 0 >"$BUILD/findings/$t.rc" || echo 1 >"$BUILD/findings/$t.rc"
    cat "$BUILD/findings/$t.result"
    continue
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_at_once" ]; do wait -n || true; done
  { run_target "$t" && echo 0 >"$BUILD/findings/$t.rc" || echo 1 >"$BUILD/findings/$t.rc"; } &
done
wait || true
status=0
for t in "${targets[@]}"; do
  if [ "$jobs_at_once" -gt 1 ]; then
    cat "$BUILD/findings/$t.result" 2>/dev/null || printf '%-22s %14s %8s %s\n' "$t" 0 0 "NOT RUN"
  fi
  [ "$(cat "$BUILD/findings/$t.rc" 2>/dev/null)" = 0 ] || status=1
done
exit $status
