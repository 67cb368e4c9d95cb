#!/usr/bin/env python3
"""Times the cleaner's duplicate search against jdupes, rmlint, fdupes and rdfind.

    gen_tree.py /tmp/h-finder-dups                     # once: the tree and its groups
    compare.py --runner build/<dir>/bench/duplicates/bench_duplicates_run \\
               [--root /tmp/h-finder-dups] [--runs 3] [--tools ours,jdupes,...]
               [--before OTHER_RUNNER]

Every tool searches the same tree restricted to the same size range (from
--min-kib KiB to 209,715,200 bytes, the cleaner's bounds), with a warm cache;
the runs of the tools are interleaved, so a change in the machine's load hits
them all alike. Each tool's groups are checked against the generator's list.
For each tool the table gives the wall time (best and median), the processor
time (user + system, median) and the peak resident memory (largest of the
runs), and the last two as multiples of jdupes' figures. For our runner it
also gives the time of the search alone, as the runner measures it (without
starting the program and loading its libraries), and "ours-idle" is the runner
searching a folder that does not exist: the cost of starting the program.
The tools are not part of the project's setup: install them by hand
(apt-get install jdupes rmlint fdupes rdfind); a tool that is missing is
skipped.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MAX = 209715200
# GNU time reports the processor time and peak memory of the tool alone (a
# child forked from this interpreter would start from its memory).
TIME = ["/usr/bin/time", "-f", "%U %S %M", "-o"]


def read_fdupes_layout(path, prefix=""):
    groups, current = set(), []
    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                if len(current) >= 2:
                    groups.add(frozenset(current))
                current = []
            elif line.startswith("/"):
                current.append(prefix + line)
    if len(current) >= 2:
        groups.add(frozenset(current))
    return groups


def read_rdfind(path):
    by_id = {}
    with open(path) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            parts = line.rstrip("\n").split(" ", 7)
            by_id.setdefault(abs(int(parts[1])), []).append(parts[7])
    return {frozenset(paths) for paths in by_id.values() if len(paths) >= 2}


def version(command):
    try:
        out = subprocess.run(command, capture_output=True, text=True, timeout=10)
        text = (out.stdout or out.stderr).strip().splitlines()
        return text[0] if text else "?"
    except (OSError, subprocess.SubprocessError):
        return "?"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--before", help="a runner of an earlier build, timed as 'before'")
    parser.add_argument("--root", default="/tmp/h-finder-dups")
    parser.add_argument("--min-kib", type=int, default=8)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--tools", default="ours,ours-1-thread,ours-idle,jdupes,rmlint,fdupes,rdfind")
    args = parser.parse_args()

    tree = os.path.join(args.root, "tree")
    expected_path = os.path.join(args.root, "expected.txt")
    if not os.path.exists(expected_path):
        sys.exit(f"no tree: run gen_tree.py {args.root} first")
    expected = read_fdupes_layout(expected_path)
    minimum = args.min_kib * 1024
    work = tempfile.mkdtemp(prefix="h-finder-compare-")

    def out(name):
        return os.path.join(work, name + ".txt")

    runner = os.path.abspath(args.runner)
    tools = {
        "ours": ([runner, "--root", args.root, "--scope", "/tree", "--min-kib", str(args.min_kib),
                  "--out", out("ours")], None, lambda: read_fdupes_layout(out("ours"))),
        # The program started on a folder that does not exist: what starting it costs.
        "ours-idle": ([runner, "--root", args.root, "--scope", "/no-such-folder", "--min-kib", str(args.min_kib),
                       "--out", out("idle")], None, lambda: None),
        "ours-1-thread": ([runner, "--root", args.root, "--scope", "/tree", "--min-kib", str(args.min_kib),
                           "--out", out("ours1"), "--engine", "--threads", "1"], None,
                          lambda: read_fdupes_layout(out("ours1"))),
        "jdupes": (["jdupes", "-r", "-q", "-X", f"size+=:{minimum}", "-X", f"size-=:{MAX}", tree],
                   out("jdupes"), lambda: read_fdupes_layout(out("jdupes"))),
        "rmlint": (["rmlint", "-T", "df", "--size", f"{minimum}-{MAX}", "-o", "fdupes:" + out("rmlint"), tree],
                   None, lambda: read_fdupes_layout(out("rmlint"))),
        "fdupes": (["fdupes", "-r", "-q", "-G", str(minimum), "-L", str(MAX), tree],
                   out("fdupes"), lambda: read_fdupes_layout(out("fdupes"))),
        "rdfind": (["rdfind", "-minsize", str(minimum), "-maxsize", str(MAX + 1), "-outputname", out("rdfind"), tree],
                   None, lambda: read_rdfind(out("rdfind"))),
    }
    if args.before:
        tools["before"] = ([os.path.abspath(args.before), "--root", args.root, "--scope", "/tree", "--min-kib",
                            str(args.min_kib), "--out", out("before")], None, lambda: read_fdupes_layout(out("before")))
    versions = {
        "jdupes": ["jdupes", "-v"], "rmlint": ["rmlint", "--version"],
        "fdupes": ["fdupes", "--version"], "rdfind": ["rdfind", "-v"],
    }
    chosen = [t for t in args.tools.split(",") if t]
    if args.before and "before" not in chosen:
        chosen.insert(0, "before")
    for name in chosen:
        if name not in tools:
            sys.exit(f"unknown tool {name}")
    missing = [n for n in chosen if not n.startswith("ours") and not shutil.which(tools[n][0][0])]
    for name in missing:
        print(f"{name} is not installed (apt-get install {name}): skipped", file=sys.stderr)
    chosen = [n for n in chosen if n not in missing]
    if not os.access(TIME[0], os.X_OK):
        sys.exit("needs GNU time (apt-get install time)")

    # Warm cache: every file read once.
    started = time.perf_counter()
    files = total = 0
    for folder, _, names in os.walk(tree):
        for name in names:
            with open(os.path.join(folder, name), "rb") as f:
                while chunk := f.read(1 << 20):
                    total += len(chunk)
            files += 1
    print(f"tree: {files} files, {total / 1e9:.2f} GB, {len(expected)} groups of equal files; "
          f"warmed in {time.perf_counter() - started:.1f} s; {os.cpu_count()} cores")

    times = {name: [] for name in chosen}
    cpu = {name: [] for name in chosen}
    peak = {name: 0 for name in chosen}
    searched = {name: [] for name in chosen}  # the runner's own time of the search, without starting up
    loads = []
    usage_file = os.path.join(work, "usage.txt")
    for run in range(args.runs):
        for name in chosen:
            command, stdout_file, _ = tools[name]
            own = name.startswith("ours") or name == "before"
            with open(stdout_file or (out(name + "-stdout") if own else os.devnull), "w") as sink:
                started = time.perf_counter()
                result = subprocess.run(TIME + [usage_file] + command, stdout=sink, stderr=subprocess.DEVNULL,
                                        cwd=work)
                times[name].append(time.perf_counter() - started)
            user, system, rss = open(usage_file).read().split()[-3:]
            cpu[name].append(float(user) + float(system))
            peak[name] = max(peak[name], int(rss))  # KiB
            code = result.returncode
            if own:
                with open(out(name + "-stdout")) as f:
                    searched[name].append(float(f.read().split()[0]))
            if code != 0:
                print(f"{name} exited with {code}", file=sys.stderr)
        loads.append(os.getloadavg()[0])
        print(f"run {run + 1}/{args.runs} done (load {loads[-1]:.1f})", file=sys.stderr)
    print(f"load average (1 min) after each run: {', '.join(f'{x:.1f}' for x in loads)}")

    def ratio(value, name, table):
        if "jdupes" not in table or not table["jdupes"]:
            return "-"
        base = statistics.median(table["jdupes"]) if isinstance(table["jdupes"], list) else table["jdupes"]
        return f"{value / base:.2f}" if base else "-"

    print()
    print("| tool | version | best (s) | median (s) | search median (s) | cpu median (s) | cpu / jdupes "
          "| peak MB | peak / jdupes | groups | same groups |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for name in chosen:
        found = tools[name][2]()
        if found is None:
            groups, same = "-", "-"
        else:
            groups = len(found)
            same = "yes" if found == expected else f"no ({len(found & expected)} shared)"
        label = versions.get(name)
        cpu_median = statistics.median(cpu[name])
        search = f"{statistics.median(searched[name]):.2f}" if searched[name] else "-"
        print(f"| {name} | {version(label) if label else 'this build'} | {min(times[name]):.2f} | "
              f"{statistics.median(times[name]):.2f} | {search} | {cpu_median:.2f} | {ratio(cpu_median, name, cpu)} | "
              f"{peak[name] / 1024:.0f} | {ratio(peak[name], name, peak)} | {groups} | {same} |")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
