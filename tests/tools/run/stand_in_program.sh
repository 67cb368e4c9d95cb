#!/usr/bin/env bash
# Stands in for the suite under ./run: starts a "monitor" of its own in a
# session of its own (as the suite starts the monitor), writes what it sees to
# $RUN_TEST_OUT/events, and on SIGTERM (the suite's Quit) notes whether the
# virtual display and the stand-in services were still up. With
# RUN_TEST_KERNELHOST=1 it also starts the firewall's kernel host as the
# monitor does (the program in VELBRIN_KERNELHOST, detached) and notes the
# host's mode; it ends the host when it quits. The file $RUN_TEST_OUT/quit
# makes it quit on its own, as the tray menu's Quit ends the suite.
out=$RUN_TEST_OUT
setsid sleep 600 </dev/null >/dev/null 2>&1 &
echo $! >"$out/monitor.pid"
up() { [[ -n "$1" ]] && kill -0 "$1" 2>/dev/null && echo up || echo down; }
host=
on_quit() {
  echo "quit display=$(up "$VELBRIN_XVFB_PID") services=$(up "$VELBRIN_SERVICES_PID")" >>"$out/events"
  if [[ -n "$host" ]]; then
    kill -TERM "$host" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$host" 2>/dev/null || break; sleep 0.1; done
  fi
  exit 0
}
trap on_quit TERM
echo "start $$ display=${DISPLAY:-none} root=$VELBRIN_ROOT net=$(readlink /proc/self/ns/net)" \
  "xvfb=${VELBRIN_XVFB_PID:-} services=${VELBRIN_SERVICES_PID:-}" >>"$out/events"
# The stand-in services' answer through the run network's own address, when it is one of this network's.
if ip -4 -o address show dev lo | grep -q ' 10\.200\.0\.1/'; then
  port=$(grep -o 'http://127.0.0.1:[0-9]*' "$VELBRIN_SERVICES_SETTINGS" | head -1)
  echo "own-address $(curl -s -o /dev/null -w '%{http_code}' --max-time 5 "http://10.200.0.1:${port##*:}/")" >>"$out/events"
fi
if [[ "${RUN_TEST_KERNELHOST:-}" == 1 ]]; then
  host=$("$VELBRIN_KERNELHOST" --detach 2>>"$out/kernelhost.log")
  echo "$host" >"$out/kernelhost.pid"
  echo "kernelhost $(grep '^mode=' "$VELBRIN_ROOT/dev/qxfwdev.state" 2>/dev/null)" >>"$out/events"
fi
while [[ ! -e $out/quit ]]; do sleep 0.1; done
echo "quit on its own" >>"$out/events"
exit 0
