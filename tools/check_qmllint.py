#!/usr/bin/env python3
"""Fails on any qmllint warning in the QML of the window.

    check_qmllint.py --build <build dir> --source <source dir>

Runs the module's lint target (zud_ui_qml_qmllint_json) and reads its report.
Every warning fails, and so does a file qmllint could not read or a report
that is missing. Where Qt 6.4's own type data makes qmllint warn on correct
QML, the line says so with qmllint's "// qmllint disable <category>" comment
and the reason beside it. Python standard library only.
"""

import argparse
import json
import os
import subprocess
import sys


def problems(files, source):
    """(file relative to the source tree, line, message) of every warning."""
    found = []
    for entry in files:
        name = os.path.relpath(os.path.realpath(entry["filename"]), source)
        warnings = [w for w in entry.get("warnings", []) if w.get("type") in ("warning", "critical")]
        if not entry.get("success", True) and not warnings:
            found.append((name, 0, "qmllint could not read the file"))
        for warning in warnings:
            found.append((name, warning.get("line", 0), warning["message"].strip()))
    return sorted(found)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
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
    if not files:
        print(f"check_qmllint: the report at {report} names no file", file=sys.stderr)
        return 1

    found = problems(files, os.path.realpath(args.source))
    for name, line, message in found:
        print(f"{name}:{line}: {message}")
    if found:
        print(f"qmllint: {len(found)} warnings in {len(files)} files")
        return 1
    print(f"qmllint: {len(files)} files, no warning")
    return 0


if __name__ == "__main__":
    sys.exit(main())
