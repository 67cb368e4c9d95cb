#!/usr/bin/env bash
# A virtual display that never answers: takes the display's arguments and
# writes nothing to the -displayfd descriptor.
echo $$ >"$RUN_TEST_OUT/display.pid"
exec sleep 600
