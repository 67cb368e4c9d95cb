#!/usr/bin/env python3
"""Generates the tree for the duplicate-search comparison.

    gen_tree.py /tmp/h-finder-dups [--files 100000] [--seed 9] [--copies 0.5]
                [--min-kib 8] [--max-small-kib 40]

Writes <root>/tree/ (every file between --min-kib KiB and 200 MiB) and
<root>/expected.txt, the groups of equal files in the fdupes layout. The tree
holds:
  - groups of 2 to 5 copies (small files, and files of 1 MiB and more); the
    small copies make up --copies of the files (a half by default);
  - files of one size that are not equal: differing in their first bytes, in
    the middle, or in their last byte only (three tenths of the files);
  - files of 1 MiB and more equal in their first 12,288 bytes only (some of
    them beside two true copies);
  - files of other sizes (which may still share a size by chance).
Every file starts with a tag of its own content, so no two contents are equal
by accident. Nothing is rewritten when <root>/expected.txt already exists for
the same parameters.
"""

import argparse
import os
import random
import shutil
import struct
import sys

QUICK = 12288
MIB = 1024 * 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("--files", type=int, default=100000)
    parser.add_argument("--seed", type=int, default=9)
    parser.add_argument("--min-kib", type=int, default=8)
    parser.add_argument("--max-small-kib", type=int, default=40)
    parser.add_argument("--copies", type=float, default=0.5)
    args = parser.parse_args()

    stamp = f"files={args.files} seed={args.seed} min={args.min_kib} max={args.max_small_kib}"
    if args.copies != 0.5:
        stamp += f" copies={args.copies}"
    stamp += "\n"
    stamp_path = os.path.join(args.root, "params.txt")
    expected_path = os.path.join(args.root, "expected.txt")
    if os.path.exists(expected_path) and os.path.exists(stamp_path) and open(stamp_path).read() == stamp:
        print(f"tree already there: {args.root}/tree")
        return
    tree = os.path.join(args.root, "tree")
    shutil.rmtree(tree, ignore_errors=True)
    os.makedirs(tree)

    rng = random.Random(args.seed)
    pool = rng.randbytes(64 * MIB)
    folders = []
    for a in range(40):
        for b in range(25):
            folder = os.path.join(tree, f"a{a:02d}", f"b{b:02d}")
            os.makedirs(folder)
            folders.append(folder)

    next_id = [0]
    written = [0, 0]  # files, bytes
    expected = []

    def content(size):
        """A content of its own: a tag, then a slice of the pool."""
        next_id[0] += 1
        tag = struct.pack("<QQ", next_id[0], 0x5EED0000 + args.seed)
        offset = rng.randrange(0, len(pool) - size)
        return tag + pool[offset:offset + size - len(tag)]

    def changed(data, index):
        return data[:index] + bytes([data[index] ^ 0xFF]) + data[index + 1:]

    def write(data):
        folder = rng.choice(folders)
        path = os.path.join(folder, f"f{written[0]:06d}.bin")
        with open(path, "wb") as f:
            f.write(data)
        written[0] += 1
        written[1] += len(data)
        return path

    small_min = args.min_kib * 1024
    small_max = args.max_small_kib * 1024

    def small_size():
        return rng.randint(small_min, small_max)

    def large_size():
        return rng.randint(MIB, MIB + MIB // 2)

    def copies(data, count):
        expected.append(sorted(write(data) for _ in range(count)))

    n = args.files
    # Files of 1 MiB and more.
    for _ in range(max(1, n // 800)):
        copies(content(large_size()), rng.randint(2, 5))
    for _ in range(max(1, n // 800)):
        base = content(large_size())
        copies(base, 2)
        write(changed(base, rng.randrange(QUICK, len(base))))
    for _ in range(max(1, n // 1600)):
        base = content(large_size())
        write(base)
        write(changed(base, rng.randrange(QUICK, len(base))))
    # Small copies, 2 to 5 each.
    while written[0] < int(n * args.copies):
        copies(content(small_size()), rng.randint(2, 5))
    # Same size, different content: first bytes, middle or last byte.
    while written[0] < int(n * min(1.0, args.copies + 0.3)):
        base = content(small_size())
        write(base)
        for where in rng.sample(("start", "middle", "end"), rng.randint(1, 3)):
            index = {"start": 20, "middle": len(base) // 2, "end": len(base) - 1}[where]
            write(changed(base, index))
    # The rest: sizes of their own (shared by chance only).
    while written[0] < n:
        write(content(small_size()))

    with open(expected_path, "w") as f:
        for group in sorted(expected):
            f.write("\n".join(group) + "\n\n")
    with open(stamp_path, "w") as f:
        f.write(stamp)
    print(f"{written[0]} files, {written[1] / 1e9:.2f} GB, {len(expected)} groups of equal files in {tree}")


if __name__ == "__main__":
    sys.exit(main())
