#!/usr/bin/env bash
# The run command: installs what it needs, builds, and runs what exists.
#
# The server program is not part of the tree yet; until it is, this builds
# everything and runs the benchmarks of the support library, which exercise
# the text, formatting and logging code end to end.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PQTAL_BUILD_DIR:-$root/build}/release"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"

echo "PQTalSvr is not built yet; running the support library's benchmarks instead."
for bench in "$build"/bench/*_bench; do
  [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench" --benchmark_min_time=0.1
done
