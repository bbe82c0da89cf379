#!/usr/bin/env python3
"""Mutation check of the rules that decide the store's books.

Each mutant of scripts/mutants.txt is a one-line change to the source: a file, a snippet of
its text that occurs exactly once, and the text that replaces it. The checkout is copied into
a scratch folder (kept between runs, so that its build is incremental); there each mutant in
turn is applied, built and tested with `ctest -L unit` and `ctest -L program`, and reverted.
A mutant that leaves every test passing survived: the tests do not hold that rule.

A mutant whose snippet is no longer found once (the code changed) is an error named at the
start, so the list is kept up to date with the code. A mutant that does not build is reported
too; neither counts as killed.

    scripts/mutate.py                   every mutant
    scripts/mutate.py tipmov numbering  only mutants whose name contains one of the words
    scripts/mutate.py --list            the mutants, without building

The last line printed is `N mutants, N survived`. The exit status is 0 when none survived
and none was in error, 1 otherwise. A developer's tool: CI does not run it.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
LIST = Path(__file__).resolve().parent / "mutants.txt"
LOG_NAME = "mutate.log"  # in the scratch folder: every build's and test's output


@dataclass
class Mutant:
    name: str
    file: str
    old: str
    new: str
    line: int  # where the mutant starts in mutants.txt
    labels: tuple = ("unit", "program")  # the CTest labels that must catch it


def parse(path):
    """Reads blocks of `name:`, `file:`, `old:`, `new:` and optional `labels:` lines; `#`
    starts a comment."""
    mutants, current = [], {}
    fields = ("name", "file", "old", "new")

    def close(lineno):
        if not current:
            return
        missing = [f for f in fields if f not in current]
        if missing:
            sys.exit(f"{path}:{current['line']}: mutant lacks {', '.join(missing)}")
        labels = tuple(current["labels"].split()) if "labels" in current else Mutant.labels
        mutants.append(Mutant(current["name"], current["file"], current["old"], current["new"],
                              current["line"], labels))
        current.clear()

    for lineno, raw in enumerate(path.read_text().splitlines(), 1):
        if not raw.strip() or raw.lstrip().startswith("#"):
            continue
        key, sep, value = raw.partition(":")
        if not sep or key not in fields + ("labels",):
            sys.exit(f"{path}:{lineno}: expected one of {', '.join(fields)}, labels: {raw!r}")
        if key == "name":
            close(lineno)
            current["line"] = lineno
        elif not current:
            sys.exit(f"{path}:{lineno}: a mutant starts with its name")
        # One blank after the colon separates; the rest is the text, exactly.
        current[key] = value[1:] if value.startswith(" ") else value
    close(None)
    names = [m.name for m in mutants]
    dup = {n for n in names if names.count(n) > 1}
    if dup:
        sys.exit(f"{path}: mutant names used twice: {', '.join(sorted(dup))}")
    return mutants


def check_applies(mutants, tree):
    """The mutants whose snippet is not found exactly once in `tree`, with why."""
    errors = []
    for m in mutants:
        f = tree / m.file
        if not f.is_file():
            errors.append((m, f"no file {m.file}"))
            continue
        n = f.read_text().count(m.old)
        if n != 1:
            errors.append((m, f"its text is found {n} times in {m.file}: {m.old!r}"))
        elif m.old == m.new:
            errors.append((m, "its replacement is the original text"))
    return errors


def source_files():
    """The checkout's files as they stand: tracked and new ones, without the ignored."""
    out = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                         cwd=ROOT, check=True, capture_output=True).stdout
    return [p for p in out.decode().split("\0") if p and (ROOT / p).is_file()]


def sync(scratch):
    """Copies the checkout into `scratch`, writing only what differs (so builds stay
    incremental), and removes files that the checkout no longer has."""
    wanted = set(source_files())
    for rel in wanted:
        src, dst = ROOT / rel, scratch / rel
        data = src.read_bytes()
        if dst.is_file() and dst.read_bytes() == data:
            continue
        dst.parent.mkdir(parents=True, exist_ok=True)
        dst.write_bytes(data)
        shutil.copymode(src, dst)
    for dirpath, dirnames, filenames in os.walk(scratch):
        d = Path(dirpath)
        if d == scratch:
            dirnames[:] = [n for n in dirnames if n not in ("build", ".git")]
        for n in filenames:
            rel = str((d / n).relative_to(scratch))
            if rel not in wanted and rel != LOG_NAME:
                (d / n).unlink()


def run(cmd, cwd, log):
    with open(log, "ab") as out:
        out.write(("\n$ " + " ".join(cmd) + "\n").encode())
        out.flush()
        return subprocess.run(cmd, cwd=cwd, stdout=out, stderr=subprocess.STDOUT).returncode == 0


def build(scratch, log):
    bdir = scratch / "build"
    if not (bdir / "CMakeCache.txt").exists():
        if not run(["cmake", "-S", str(scratch), "-B", str(bdir),
                    "-DCMAKE_BUILD_TYPE=RelWithDebInfo"], scratch, log):
            return False
    return run(["cmake", "--build", str(bdir), "-j6"], scratch, log)


def tests_pass(scratch, log, labels=Mutant.labels):
    bdir = scratch / "build"
    for label in labels:
        if not run(["ctest", "-j6", "-L", label, "--stop-on-failure"], bdir, log):
            return False
    return True


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("only", nargs="*", help="run only mutants whose name contains a word")
    ap.add_argument("--list", action="store_true", help="list the mutants and stop")
    ap.add_argument("--scratch", type=Path,
                    default=Path(tempfile.gettempdir()) / f"qor3-mutate-{os.getuid()}",
                    help="scratch copy of the checkout, kept between runs")
    args = ap.parse_args()

    mutants = parse(LIST)
    if args.only:
        mutants = [m for m in mutants if any(w in m.name for w in args.only)]
    if args.list:
        for m in mutants:
            print(f"{m.name}: {m.file}")
        return 0

    errors = check_applies(mutants, ROOT)
    for m, why in errors:
        print(f"ERROR {m.name} ({LIST.name}:{m.line}): {why}")
    broken = {m.name for m, _ in errors}

    scratch = args.scratch.resolve()
    scratch.mkdir(parents=True, exist_ok=True)
    log = scratch / LOG_NAME
    sync(scratch)
    log.write_text("")
    print(f"scratch copy {scratch}, log {log}", flush=True)
    if not build(scratch, log) or not tests_pass(scratch, log):
        print("the unchanged checkout does not build or pass its tests; see the log")
        return 1

    survived, unbuilt = [], []
    for m in mutants:
        if m.name in broken:
            continue
        path = scratch / m.file
        original = path.read_text()
        path.write_text(original.replace(m.old, m.new, 1))
        try:
            with open(log, "a") as out:
                out.write(f"\n=== mutant {m.name}\n")
            if not build(scratch, log):
                unbuilt.append(m)
                result = "does not build"
            elif tests_pass(scratch, log, m.labels):
                survived.append(m)
                result = "SURVIVED"
            else:
                result = "killed"
        finally:
            path.write_text(original)
        print(f"{m.name}: {result}", flush=True)

    for m in survived:
        print(f"survivor {m.name}: {m.file}: {m.old.strip()!r} -> {m.new.strip()!r}")
    for m in unbuilt:
        print(f"does not build: {m.name} ({LIST.name}:{m.line})")
    # Rebuild the unchanged copy, so that the next run starts from it.
    build(scratch, log)
    print(f"{len(mutants)} mutants, {len(survived)} survived")
    return 0 if not survived and not errors and not unbuilt else 1


if __name__ == "__main__":
    sys.exit(main())
