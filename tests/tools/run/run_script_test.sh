#!/usr/bin/env bash
# The run script with a stand-in program in place of the suite, on a demo
# folder of its own: a second run on the same folder refuses and names the
# first; Ctrl-C quits the program first, while the display and the services
# are still up, and ends every process of the run; a display that never
# answers stops the run with a message. The run puts the program in a network
# of its own, where the firewall's kernel host (as root) installs its chains
# while the machine's own rule lists stay as they were; --host-network keeps
# the program in the machine's network. Every wait has a deadline; the test
# ends what it started, also when it fails.
# run_script_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1
build_dir=$2
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d /tmp/velbrin-run-test-XXXXXX)
export RUN_TEST_OUT=$work
export VELBRIN_RUN_BUILD=$build_dir VELBRIN_RUN_DEMO=$work/demo VELBRIN_RUN_NO_BUILD=1
export VELBRIN_RUN_PROGRAM=$here/stand_in_program.sh
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM VELBRIN_RUN_XVFB

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
# until SECONDS COMMAND...: true once the command succeeds, false at the deadline.
until_true() {
  local deadline=$((SECONDS + $1))
  shift
  while ((SECONDS < deadline)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
# A zombie nobody reaped yet (the run's children end up under the system's
# first process) counts as ended.
alive() {
  kill -0 "$1" 2>/dev/null || return 1
  [[ "$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" != Z ]]
}
dead() { ! alive "$1"; }
has_event() { grep -q "$1" "$work/events" 2>/dev/null; }

started=()
finish() {
  local pid
  # A run still up ends its own processes on SIGTERM; what is left then is killed.
  for pid in "${started[@]}"; do
    alive "$pid" && kill -TERM "$pid" 2>/dev/null && until_true 30 dead "$pid"
  done
  for pid in "${started[@]}" $(cat "$work"/*.pid 2>/dev/null); do
    alive "$pid" && kill -KILL "$pid" 2>/dev/null
  done
  # The first run's own children, should it have left any.
  for pid in $(cat "$work/left.pids" 2>/dev/null); do alive "$pid" && kill -KILL "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap finish EXIT

command -v Xvfb >/dev/null || { echo "SKIP: no Xvfb"; exit 0; }

# The machine's own firewall rules, without counters, in every iptables flavour there is.
machine_rules() {
  local tool
  for tool in iptables-nft-save ip6tables-nft-save iptables-legacy-save ip6tables-legacy-save; do
    command -v "$tool" >/dev/null || continue
    echo "== $tool"
    "$tool" 2>/dev/null | grep -v '^#' | sed -E 's/\[[0-9]+:[0-9]+\]//'
  done
}
own_network=$(readlink /proc/self/ns/net)
# As root the program starts the real kernel host, which filters with iptables.
if [[ $(id -u) == 0 && -x $build_dir/tools/kernelhost/velbrin-kernelhost ]] && command -v iptables-save >/dev/null; then
  export RUN_TEST_KERNELHOST=1
fi
machine_rules >"$work/rules.before"

# --- the first run, as a terminal would start it: its own process group, and
# SIGINT not ignored (a shell ignores it in what it starts in the background).
perl -e '$SIG{INT} = "DEFAULT"; exec @ARGV or die' setsid "$source_dir/run" >"$work/first.out" 2>&1 &
first=$!
started+=("$first")
until_true 90 has_event '^start ' || {
  fail "the first run did not start the program: $(cat "$work/first.out")"
  exit 1
}
grep -q "display=:[0-9]" "$work/events" || fail "the program got no virtual display: $(cat "$work/events")"
grep -q "root=$work/demo/root" "$work/events" || fail "the program got another root: $(cat "$work/events")"
program=$(awk '/^start /{print $2; exit}' "$work/events")
# --- the program runs in a network of its own; its firewall leaves the machine's rules alone
in_own_network() { grep '^start ' "$work/events" | grep -qF " net=$own_network"; }
# Without root, a machine without user namespaces keeps the run in its network.
if in_own_network && { [[ $(id -u) == 0 ]] || unshare --user --map-current-user --net true 2>/dev/null; }; then
  fail "the program runs in the machine's network: $(cat "$work/events")"
fi
# The stand-in services answer on the private network's own address, which the firewall decides.
if ! in_own_network; then
  until_true 10 has_event '^own-address ' && has_event '^own-address 404' ||
    fail "the stand-in services do not answer on the run network's own address: $(cat "$work/events")"
fi
if [[ -n "${RUN_TEST_KERNELHOST:-}" ]]; then
  until_true 30 has_event '^kernelhost ' || fail "the program did not start the kernel host"
  has_event '^kernelhost mode=filtering' ||
    fail "the kernel host does not filter in the run's network: $(cat "$work/events") $(cat "$work/kernelhost.log")"
  machine_rules >"$work/rules.during"
  diff "$work/rules.before" "$work/rules.during" >&2 ||
    fail "the machine's firewall rules changed while the run's kernel host filtered"
fi
monitor=$(cat "$work/monitor.pid")
# The first run's own processes, for the checks at the end.
ps -o pid= --ppid "$program" >"$work/left.pids" 2>/dev/null
echo "$monitor" >>"$work/left.pids"

# --- a second run on the same demo folder refuses and names the first
if "$source_dir/run" >"$work/second.out" 2>&1; then
  fail "a second run on the same folder went ahead"
fi
grep -q "another ./run (pid $first)" "$work/second.out" ||
  fail "the second run does not name the first (pid $first): $(cat "$work/second.out")"
alive "$program" || fail "the second run ended the first run's program"
alive "$monitor" || fail "the second run ended the first run's monitor"

# --- Ctrl-C on the first run: the program quits first, the rest after it
kill -INT -- -"$first"
until_true 60 dead "$first" || fail "the first run did not end after Ctrl-C"
has_event '^quit display=up services=up' ||
  fail "the program did not quit while the display and the services were up: $(cat "$work/events")"
for pid in "$program" "$monitor"; do
  until_true 10 dead "$pid" || fail "process $pid of the first run outlived it"
done
grep -q 'quitting the suite' "$work/first.out" || fail "the run did not say it quits the suite: $(cat "$work/first.out")"
[[ -e "$work/demo/run.pid" ]] && fail "the run left its pid file"
if [[ -n "${RUN_TEST_KERNELHOST:-}" ]]; then
  until_true 10 dead "$(cat "$work/kernelhost.pid")" || fail "the kernel host outlived the run"
  machine_rules >"$work/rules.after"
  diff "$work/rules.before" "$work/rules.after" >&2 || fail "the run changed the machine's firewall rules"
fi
unset RUN_TEST_KERNELHOST

# --- a display that never answers stops the run with a message
rm -f "$work/events"
if VELBRIN_RUN_XVFB=$here/never_answering_display.sh VELBRIN_RUN_DISPLAY_WAIT=2 \
  "$source_dir/run" >"$work/slow.out" 2>&1; then
  fail "the run went on without a display"
fi
grep -q "the virtual display did not answer within 2 s" "$work/slow.out" ||
  fail "no message about the display: $(cat "$work/slow.out")"
has_event '^start ' && fail "the program started without a display"
until_true 10 dead "$(cat "$work/display.pid")" || fail "the display that never answered was left running"

# --- after the first run, the folder is free again; --host-network keeps the machine's network
rm -f "$work/events"
"$source_dir/run" --host-network >"$work/third.out" 2>&1 &
third=$!
started+=("$third")
until_true 90 has_event '^start ' || fail "a run after the first did not start: $(cat "$work/third.out")"
in_own_network || fail "--host-network did not keep the machine's network: $(cat "$work/events")"
kill -TERM "$third"
until_true 60 dead "$third" || fail "the run did not end on SIGTERM"
has_event '^quit display=up' || fail "SIGTERM did not quit the program first: $(cat "$work/events")"

# --- the program quits on its own (the tray menu's Quit): the run ends the
# monitor, the services, the bus and the display it started
rm -f "$work/events"
"$source_dir/run" >"$work/fourth.out" 2>&1 &
fourth=$!
started+=("$fourth")
until_true 90 has_event '^start ' || fail "the fourth run did not start: $(cat "$work/fourth.out")"
monitor=$(cat "$work/monitor.pid")
display=$(grep -Eo ' xvfb=[0-9]+' "$work/events" | cut -d= -f2)
services=$(grep -Eo ' services=[0-9]+' "$work/events" | cut -d= -f2)
[[ -n "$display" && -n "$services" ]] || fail "the program was not told the display's and the services' pids"
touch "$work/quit"
until_true 30 dead "$fourth" || fail "the run did not end after its program quit"
for pid in "$monitor" $display $services; do
  until_true 10 dead "$pid" || fail "process $pid outlived a run whose program quit"
done
rm -f "$work/quit"

((failures == 0)) && echo "run script: all cases passed"
exit $((failures > 0))
