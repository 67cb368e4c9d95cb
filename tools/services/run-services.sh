#!/usr/bin/env bash
# Starts the web-services stand-in in the background for the suite and writes
# the service-address settings pointing at it.
#
#   eval "$(tools/services/run-services.sh --build build/default --state DIR [--signatures DIR] [--any-address])"
#
# Prints, for the caller's shell:
#   export VELBRIN_SERVICES_SETTINGS=DIR/services.plist
#   VELBRIN_SERVICES_PID=<pid>
# The stand-in logs to DIR/services.log and keeps received reports in
# DIR/reports; stop it with `kill "$VELBRIN_SERVICES_PID"`. A quarter of the
# software updates it offers open the application store.
set -euo pipefail

build=build/default
state=
extra=()
while (($#)); do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --state) state=$2; shift 2 ;;
    --signatures) extra+=(--signatures "$2"); shift 2 ;;
    --port) extra+=(--port "$2"); shift 2 ;;
    --any-address) extra+=(--any-address); shift ;;
    *) echo "run-services: unknown argument $1" >&2; exit 2 ;;
  esac
done
[[ -n "$state" ]] || { echo "run-services: --state DIR is needed" >&2; exit 2; }

program="$build/tools/services/velbrin-services"
[[ -x "$program" ]] || { echo "run-services: $program is not built" >&2; exit 1; }
mkdir -p "$state/reports"
settings="$state/services.plist"
rm -f "$settings"

"$program" --settings-out "$settings" --reports "$state/reports" --store-links "${extra[@]}" >"$state/services.log" 2>&1 &
pid=$!
# The settings file appears once the stand-in listens.
for _ in $(seq 1 100); do
  [[ -s "$settings" ]] && break
  kill -0 "$pid" 2>/dev/null || { echo "run-services: the stand-in stopped; see $state/services.log" >&2; exit 1; }
  sleep 0.05
done
[[ -s "$settings" ]] || { kill "$pid"; echo "run-services: the stand-in did not start" >&2; exit 1; }
printf 'export VELBRIN_SERVICES_SETTINGS=%q\n' "$(cd "$state" && pwd)/services.plist"
printf 'VELBRIN_SERVICES_PID=%d\n' "$pid"
