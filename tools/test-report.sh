#!/usr/bin/env bash
# Reads a CTest run's log (build/<preset>/Testing/Temporary/LastTest.log) and
# prints what the counts alone do not say:
#   - the tests that were skipped, grouped by the reason they gave;
#   - the tests that failed and then passed on a later try (ctest --repeat
#     until-pass:N), each with the first lines of its first failure.
# tools/test-report.sh LOG [RETRIED-FILE]
#   RETRIED-FILE, when given, receives the retry report alone (empty when no
#   test needed a second try), for the CI run to print again at its end.
set -euo pipefail
log=${1:?usage: tools/test-report.sh LOG [RETRIED-FILE]}
retried_file=${2:-}
[[ -f "$log" ]] || { echo "test-report: no test log at $log"; exit 0; }

# One record a test run: its name, its outcome and its output.
awk -v retried_file="$retried_file" '
function flush() {
    if (name == "") return
    if (outcome == "skipped") {
        reason = skip_reason(out)
        skipped_count[reason]++
        if (skipped_count[reason] <= 3) skipped_names[reason] = skipped_names[reason] "\n      " name
        total_skipped++
    } else if (outcome == "failed") {
        if (!(name in first_failure)) { first_failure[name] = excerpt(out); order[++failed_n] = name }
    } else if (outcome == "passed") {
        passed[name] = 1
    }
    name = ""; out = ""; outcome = ""
}
# The reason a skipped test gave: the lines after "file:line: Skipped" up to
# the next line of the test framework ("[ ... ]"); none when it gave none.
function skip_reason(text,    n, lines, i, r, collecting) {
    n = split(text, lines, "\n"); r = ""; collecting = 0
    for (i = 1; i <= n; i++) {
        if (collecting) {
            if (lines[i] ~ /^\[/ || lines[i] == "") { if (r != "") break; else continue }
            r = (r == "" ? lines[i] : r " " lines[i])
            if (length(r) > 160) { r = substr(r, 1, 157) "..."; break }
        } else if (lines[i] ~ /: Skipped$/) collecting = 1
    }
    return r == "" ? "(no reason given)" : r
}
# The first failure of a test: the lines from the first reported failure, or
# the last lines of its output.
function excerpt(text,    n, lines, i, start, e, r) {
    n = split(text, lines, "\n"); start = 0
    while (n > 0 && lines[n] ~ /^[ \t]*$/) n--
    for (i = 1; i <= n; i++) if (lines[i] ~ /Failure$|: error|Timeout|Exception|ERROR: |WARNING: ThreadSanitizer|Sanitizer/) { start = i; break }
    if (start == 0) start = (n > 8 ? n - 7 : 1)
    e = start + 7; if (e > n) e = n
    r = ""
    for (i = start; i <= e; i++) r = r "\n      " lines[i]
    return r
}
/^[0-9]+\/[0-9]+ Testing: / { flush(); name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name); in_out = 0; next }
/^Output:$/ { getline; in_out = 1; next }
/^<end of output>$/ { in_out = 0; next }
in_out { out = out $0 "\n"; next }
/^Test Passed\.$/ { outcome = "passed"; next }
/^Test Failed\.$/ || /^Test Timeout/ { outcome = "failed"; next }
/^Skip regular expression found in output/ { outcome = "skipped"; next }
/^Test (Not Run|Skipped)/ { outcome = "skipped"; next }
END {
    flush()
    if (total_skipped > 0) {
        printf "\nSkipped: %d test(s)\n", total_skipped
        for (r in skipped_count) {
            printf "  %d: %s", skipped_count[r], r
            printf "%s", skipped_names[r]
            if (skipped_count[r] > 3) printf "\n      ... and %d more", skipped_count[r] - 3
            printf "\n"
        }
    } else printf "\nSkipped: none\n"
    report = ""
    for (i = 1; i <= failed_n; i++) if (order[i] in passed)
        report = report sprintf("  %s; its first failure:%s\n", order[i], first_failure[order[i]])
    if (report != "") {
        report = "Passed only on a later try (a fault to fix, not a timing to widen):\n" report
        printf "\n%s", report
    }
    if (retried_file != "") printf "%s", report > retried_file
}' "$log"
