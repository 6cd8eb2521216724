#!/usr/bin/env python3
"""Names in files that point into the build folder.

    build_paths.py BUILD FILE...

Prints each text in the files that starts with BUILD/ (or is BUILD) and exits 1 when
there is one. A sanitizer build embeds the paths of the sources it compiled (in the
descriptions of globals and of the checks it reports), a source or header file with
its line and column at most; those are only text for a report, never read, and pass.
Among them are moc's outputs in the build folder: the moc_*.cpp files and the .moc
file a source includes for the classes it declares itself (its globals are the
source's). GCC keeps these names whatever -ffile-prefix-map says, so the build cannot
leave them out without leaving out the sanitizer's check of those globals.
"""
import re
import sys

SOURCE = re.compile(rb"/[^/]+\.(?:c|cc|cpp|cxx|h|hh|hpp|hxx|moc)(?::\d+)*")
# Where a name in a file ends: a NUL, a control character, a quote or white space.
END = re.compile(rb"[\x00-\x20\"'<>]")


def build_names(data, build):
    """Every name in `data` that points into `build`, sanitizer source names left out."""
    found = []
    at = data.find(build)
    while at >= 0:
        end = END.search(data, at)
        name = data[at:end.start() if end else len(data)]
        rest = name[len(build):]
        if rest == b"" or rest.startswith(b"/"):
            if not (rest and SOURCE.fullmatch(rest[rest.rfind(b"/"):])):
                found.append(name.decode("utf-8", "replace"))
        at = data.find(build, at + len(build))
    return found


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    build = argv[1].rstrip("/").encode()
    bad = False
    for path in argv[2:]:
        with open(path, "rb") as f:
            for name in build_names(f.read(), build):
                print("{}: {}".format(path, name))
                bad = True
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
