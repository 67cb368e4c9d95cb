#!/usr/bin/env bash
# Stands in for the suite under ./run: starts a "monitor" of its own in a
# session of its own (as the suite starts the monitor), writes what it sees to
# $RUN_TEST_OUT/events, and on SIGTERM (the suite's Quit) notes whether the
# virtual display and the stand-in services were still up.
out=$RUN_TEST_OUT
setsid sleep 600 </dev/null >/dev/null 2>&1 &
echo $! >"$out/monitor.pid"
up() { [[ -n "$1" ]] && kill -0 "$1" 2>/dev/null && echo up || echo down; }
on_quit() {
  echo "quit display=$(up "$VELBRIN_XVFB_PID") services=$(up "$VELBRIN_SERVICES_PID")" >>"$out/events"
  exit 0
}
trap on_quit TERM
echo "start $$ display=${DISPLAY:-none} root=$VELBRIN_ROOT" >>"$out/events"
while :; do sleep 0.1; done
