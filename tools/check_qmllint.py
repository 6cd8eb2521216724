#!/usr/bin/env python3
"""Fails on a qmllint warning in the QML of the window.

    check_qmllint.py --build <build dir> --source <source dir> --known <list>

Runs the module's lint target (zud_ui_qml_qmllint_json), reads its report and
compares the warnings with the list of known ones: lines "<file> | <message>"
(file relative to the source tree, one line per occurrence, "#" starts a
comment), each group with its reason in the list. Any other warning fails, and so does a listed one that no
longer occurs (the list is kept exact). Python standard library only.
"""

import argparse
import collections
import json
import os
import subprocess
import sys


def read_known(path):
    known = collections.Counter()
    with open(path, encoding="utf-8") as handle:
        for raw in handle:
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            file_name, _, message = line.partition(" | ")
            known[(file_name.strip(), message.strip())] += 1
    return known


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--known", required=True)
    args = parser.parse_args()

    report = os.path.join(args.build, "zud_ui_qml_qmllint.json")
    if os.path.exists(report):
        os.remove(report)
    # qmllint ends with an error when it warns; the report is read either way.
    subprocess.run(["cmake", "--build", args.build, "--target", "zud_ui_qml_qmllint_json"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    if not os.path.exists(report):
        print(f"check_qmllint: no report at {report}", file=sys.stderr)
        return 1
    with open(report, encoding="utf-8") as handle:
        files = json.load(handle)["files"]

    found = collections.Counter()
    where = collections.defaultdict(list)
    source = os.path.realpath(args.source)
    for entry in files:
        name = os.path.relpath(os.path.realpath(entry["filename"]), source)
        if not entry.get("success", True) and not entry.get("warnings"):
            found[(name, "qmllint could not read the file")] += 1
        for warning in entry.get("warnings", []):
            if warning.get("type") not in ("warning", "critical"):
                continue
            key = (name, warning["message"].strip())
            found[key] += 1
            where[key].append(warning.get("line", 0))

    known = read_known(args.known)
    failed = False
    for key, count in sorted(found.items()):
        extra = count - known.get(key, 0)
        if extra > 0:
            failed = True
            lines = ", ".join(str(line) for line in where[key])
            print(f"{key[0]} (line {lines}): {key[1]}" + (f" [{extra} more than listed]" if known.get(key) else ""))
    for key, count in sorted(known.items()):
        if found.get(key, 0) < count:
            failed = True
            print(f"listed but gone, take it off {args.known}: {key[0]} | {key[1]}")
    if failed:
        return 1
    print(f"qmllint: {len(files)} files, {sum(found.values())} known warnings, no new one")
    return 0


if __name__ == "__main__":
    sys.exit(main())
