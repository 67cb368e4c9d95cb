#!/usr/bin/env bash
# Runs the whole test tree under AddressSanitizer (with UndefinedBehaviorSanitizer)
# and under ThreadSanitizer on a clean clone of one commit, and writes one
# summary line a preset:
#   asan 1a2b3c4: passed 1890, failed 0, skipped 21 of 1911 tests; 812 s
# tools/sanitize-commit.sh [COMMIT] [WORKDIR]
#   COMMIT   what to test (default HEAD of this checkout)
#   WORKDIR  where the clone goes (default a new folder under /tmp); its
#            logs stay there: <preset>.log, and the summary in summary.txt.
#            A clone left there by an earlier run is checked out at COMMIT
#            and cleaned of everything but its build folder, whose builds are
#            then brought up to date rather than made anew.
# SANITIZE_PRESETS="asan" (or "tsan") runs one of them alone, so that two
# runs over one clone can go side by side.
# The exit status is 0 only when every preset run passed.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
commit=$(git -C "$here" rev-parse --verify "${1:-HEAD}^{commit}") || exit 2
work=${2:-$(mktemp -d /tmp/velbrin-sanitize.XXXXXX)}
mkdir -p "$work"
clone="$work/tree"
if [[ -d "$clone/.git" ]]; then
  git -C "$clone" fetch -q "$here" "+refs/heads/*:refs/remotes/source/*" && git -C "$clone" checkout -q --force --detach "$commit" &&
    git -C "$clone" clean -q -ffdx -e /build/ || exit 2
else
  rm -rf "$clone"
  git clone -q --no-checkout "$here" "$clone" && git -C "$clone" checkout -q "$commit" || exit 2
fi
[[ -z "$(git -C "$clone" status --porcelain)" ]] || { echo "sanitize-commit: $clone is not a clean checkout"; exit 2; }
short=$(git -C "$clone" rev-parse --short HEAD)

summary="$work/summary.txt"
overall=0
for preset in ${SANITIZE_PRESETS:-asan tsan}; do
  start=$(date +%s)
  (cd "$clone" && ./test "$preset") >"$work/$preset.log" 2>&1
  status=$?
  seconds=$(($(date +%s) - start))
  # ctest's count line: "98% tests passed, 3 tests failed out of 1911"
  counts=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$work/$preset.log" | tail -1)
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$counts")
  failed=$(sed -E 's/.*passed, ([0-9]+) tests? failed.*/\1/' <<<"$counts")
  skipped=$(grep -E '^Skipped: [0-9]+ test' "$work/$preset.log" | tail -1 | sed -E 's/Skipped: ([0-9]+).*/\1/')
  skipped=${skipped:-0}
  if [[ -z "$counts" ]]; then
    line="$preset $short: did not reach the tests (build or set-up failed, exit $status); ${seconds} s; log $work/$preset.log"
  else
    line="$preset $short: passed $((total - failed - skipped)), failed $failed, skipped $skipped of $total tests; ${seconds} s"
  fi
  [[ $status -eq 0 ]] || overall=1
  echo "$line" | tee -a "$summary"
done
exit "$overall"
