#!/usr/bin/env bash
# The test command: installs what it needs, builds, starts the services the
# tests use, and runs every test: the normal build, the AddressSanitizer +
# UndefinedBehaviorSanitizer build, the ThreadSanitizer build of the threaded
# parts, and a short run of each fuzz target.
#
#   scripts/test.sh                   every stage: release, asan, tsan, fuzz
#   scripts/test.sh STAGE...          only the stages named
#   FUZZ_SECONDS=60 scripts/test.sh   longer fuzzing
#
# The fuzz stage's clang build also compiles the libraries whose locks carry
# thread-safety annotations, with -Wthread-safety as an error.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PQTAL_BUILD_DIR:-$root/build}"
jobs="${JOBS:-$(nproc)}"
fuzz_seconds="${FUZZ_SECONDS:-15}"

all_stages=(release asan tsan fuzz)
if [ "$#" -eq 0 ]; then
  stages=("${all_stages[@]}")
else
  stages=("$@")
  for stage in "${stages[@]}"; do
    case " ${all_stages[*]} " in
      *" $stage "*) ;;
      *) echo "unknown stage '$stage' (stages: ${all_stages[*]})" >&2; exit 2 ;;
    esac
  done
fi
wanted() { case " ${stages[*]} " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

bash "$root/scripts/install-deps.sh"

step() { printf '\n=== %s ===\n' "$*"; }
failed=0
total_passed=0
total_failed=0
failure_report=""  # what the summary repeats of each failed test

count_ctest() {  # adds the counts of a ctest summary log to the totals
  local line passed failed_here all
  line="$(grep -E '[0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1 || true)"
  [ -n "$line" ] || { total_failed=$((total_failed + 1)); return; }
  failed_here="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")"
  all="$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")"
  passed=$((all - failed_here))
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed_here))
}

# Keeps, for the summary, each failed test's name and the lines of its output
# that say why, so that they are at the end of a long log.
report_failures() {  # stage name, build dir
  local log="$2/Testing/Temporary/LastTest.log" test
  # ctest's own list of this run's failures: "<tab>574 - Name (Failed)".
  while IFS= read -r test; do
    failure_report+=$'\n'"--- $1: $test"$'\n'
    failure_report+="$(awk -v name="$test" '
        index($0, " Testing: ") && substr($0, index($0, " Testing: ") + 10) == name { inside = 1; next }
        inside && index($0, "\"" name "\" end time") { inside = 0 }
        inside' "$log" |
      grep -E -A4 'Failure|FAILED|ERROR|Sanitizer|Timeout|terminate|Abort' | head -n 40 || true)"
  done < <(sed -n '/^The following tests FAILED:/,/^Errors while running CTest/p' "$2/ctest.log" |
    sed -n -E 's/^[[:space:]]+[0-9]+ - (.*) \([^)]*\)$/\1/p')
}

run_suite() {  # name, build dir, extra cmake args...
  local name="$1" dir="$2"
  shift 2
  step "$name: build"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  step "$name: tests"
  if ! ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 900 2>&1 | tee "$dir/ctest.log"; then
    failed=1
  fi
  count_ctest "$dir/ctest.log"
  report_failures "$name" "$dir"
}

# Leak checking is on by default; a test program may turn it off for itself
# (the SQLite ODBC driver leaves allocations behind when it is unloaded).
if wanted release; then
  run_suite "release" "$build/release"
fi
if wanted asan; then
  ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite "asan+ubsan" "$build/asan" -DPQTAL_SANITIZE=address,undefined -DPQTAL_BENCH=OFF
fi
if wanted tsan; then
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    run_suite "tsan" "$build/tsan" -DPQTAL_SANITIZE=thread -DPQTAL_BENCH=OFF
fi

run_fuzz() {
  step "fuzz: build (and the thread-safety analysis)"
  CC=clang CXX=clang++ cmake -S "$root" -B "$build/fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPQTAL_FUZZ=ON -DPQTAL_THREAD_SAFETY=ON >/dev/null
  local targets
  targets="$(cd "$root/fuzz" && ls fuzz_*.cpp | sed 's/\.cpp$//')"
  if ! cmake --build "$build/fuzz" -j"$jobs" --target $targets pqtal_thread_safety_check; then
    echo "fuzz: the build or the thread-safety analysis failed"
    failed=1
    total_failed=$((total_failed + 1))
    return
  fi
  total_passed=$((total_passed + 1))  # the thread-safety analysis
  local fuzz_passed=0 fuzz_failed=0 source name corpus
  for source in "$root"/fuzz/fuzz_*.cpp; do
    name="$(basename "$source" .cpp)"
    corpus="$build/fuzz/corpus/$name"
    mkdir -p "$corpus"
    step "fuzz: $name for ${fuzz_seconds}s"
    if "$build/fuzz/fuzz/$name" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -print_final_stats=0 \
        "$corpus" >"$build/fuzz/$name.log" 2>&1; then
      fuzz_passed=$((fuzz_passed + 1))
      tail -n 1 "$build/fuzz/$name.log"
    else
      fuzz_failed=$((fuzz_failed + 1))
      tail -n 40 "$build/fuzz/$name.log"
    fi
  done
  echo "fuzz: $fuzz_passed passed, $fuzz_failed failed"
  [ "$fuzz_failed" -eq 0 ] || failed=1
  total_passed=$((total_passed + fuzz_passed))
  total_failed=$((total_failed + fuzz_failed))
}
if wanted fuzz; then
  run_fuzz
fi

step "summary (${stages[*]})"
if [ -n "$failure_report" ]; then
  echo "failed:$failure_report"
fi
echo "$total_passed passed, $total_failed failed"

exit "$failed"
