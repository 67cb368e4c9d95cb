#!/usr/bin/env bash
# Runs every test program as one process, in its own order and shuffled, to
# find cases that lean on state another case of the same program left behind
# (CTest starts each case in a process of its own, so it never sees that).
#   tools/run-programs-whole.sh [-b build-dir] [-o log-dir] [-p program-regex] [-j jobs] [seed...]
# Each built program runs once in order and once with --gtest_shuffle for each
# seed (default seeds: 1 2 3), under its own session bus, in the working
# directory and with the environment CTest gives it, for at most 600 s. A case
# that failed is then run alone; the summary says whether it fails alone too.
# Logs go to <build-dir>/Testing/whole/ unless -o names another folder.
# Exit status: 1 if any run failed.
set -uo pipefail
cd "$(dirname "$0")/.."
build=build/default
out=
pattern=.
jobs=3
while getopts "b:o:p:j:" opt; do
  case $opt in
    b) build=$OPTARG ;;
    o) out=$OPTARG ;;
    p) pattern=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
seeds=("$@")
[[ ${#seeds[@]} -eq 0 ]] && seeds=(1 2 3)

out=${out:-$build/Testing/whole}
rm -rf "$out" && mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox

# One line a built program: executable, working directory and environment
# (";"-joined), as gtest_discover_tests hands them to CTest.
find "$build" -name '*\[1\]_include.cmake' -print0 | xargs -0 -r awk '
  /TEST_EXECUTABLE/ { sub(/.*\[==\[/, ""); sub(/\]==\].*/, ""); exe = $0 }
  /TEST_WORKING_DIR/ { sub(/.*\[==\[/, ""); sub(/\]==\].*/, ""); dir = $0 }
  /TEST_PROPERTIES/ { env = ""; if (match($0, /ENVIRONMENT;[^;\]]*/)) env = substr($0, RSTART + 12, RLENGTH - 12) }
  /CTEST_FILE/ { print exe "\t" dir "\t" env }' |
  while IFS=$'\t' read -r exe dir env; do [[ -x $exe ]] && printf '%s\t%s\t%s\n' "$exe" "$dir" "$env"; done |
  sort -u | grep -E "$pattern" >"$out/programs.tsv"
echo "$(wc -l <"$out/programs.tsv") programs, orders: plain ${seeds[*]/#/seed }"

run_one() {  # program dir env order -> a line for each failed case
  local exe=$1 dir=$2 envs=$3 mode=$4 name log rc failed t alone args=() env_args=()
  name=$(basename "$exe")
  log=$out/$name.$mode.log
  [[ $mode != plain ]] && args=(--gtest_shuffle "--gtest_random_seed=$mode")
  IFS=';' read -ra env_args <<<"$envs"
  (cd "$dir" && env "${env_args[@]}" timeout -k 10 600 dbus-run-session -- "$exe" "${args[@]}") >"$log" 2>&1
  rc=$?
  [[ $rc -eq 0 ]] && return
  failed=$(sed -n 's/^\[  FAILED  \] \([^ ,]*\.[^ ,]*\).*/\1/p' "$log" | sort -u)
  [[ -z $failed ]] && { echo -e "$name\t$mode\t(exit $rc, no case named)\t-"; return; }
  for t in $failed; do
    if (cd "$dir" && env "${env_args[@]}" timeout -k 10 300 dbus-run-session -- "$exe" "--gtest_filter=$t") \
      >"$out/$name.$t.alone.log" 2>&1; then alone=passes; else alone=FAILS; fi
    echo -e "$name\t$mode\t$t\talone:$alone"
  done
}
# One job a program, its orders one after the other: two runs of one program
# at once would share the files it writes in its working directory.
run_program() {
  local mode
  for mode in plain $SEEDS; do run_one "$1" "$2" "$3" "$mode"; done
}
export -f run_one run_program
export out SEEDS="${seeds[*]}"
xargs -P "$jobs" -d '\n' -I{} bash -c 'IFS=$'"'"'\t'"'"' read -r a b c <<<"$1"; run_program "$a" "$b" "$c"' _ {} \
  <"$out/programs.tsv" | sort >"$out/failures.tsv"

if [[ -s $out/failures.tsv ]]; then
  echo "Failures (program, order, case, when run alone):"
  column -t -s $'\t' "$out/failures.tsv"
  exit 1
fi
echo "All programs passed in every order."
