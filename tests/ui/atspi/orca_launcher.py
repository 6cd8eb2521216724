#!/usr/bin/python3
"""Orca, the screen reader, as its own command starts it, for the tests.

  orca_launcher.py SPEECH_LOG [ORCA ARGUMENTS...]

Runs /usr/bin/orca's own start-up with four differences a test needs:
  - its debug file is SPEECH_LOG, written line by line (Orca opens it block-buffered,
    so what it said would reach the file only when it ends);
  - that file takes Orca's lines of information and above (what it says, the events it
    gets and what it does with them), not every detail of every object it looks at,
    which `--debug-file` asks for and which makes Orca seconds slower to follow a
    window that opens a dialog; ZUD_ORCA_DEBUG=all gives every detail;
  - it runs under the process name "orca-zud", and neither looks for nor ends the
    user's other Orcas (`orca` alone refuses to start beside another one, and
    `orca --replace` kills every other Orca of the user: those of the tests running
    beside this one too);
  - it ends quietly on SIGTERM.
Everything else (settings, speech generation, event handling) is Orca's own.
"""

import builtins
import os
import signal
import sys

ORCA = "/usr/bin/orca"


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    speech_log = sys.argv[1]
    with builtins.open(ORCA, encoding="utf-8") as f:
        source = f.read()
    scope = {"__name__": "orca_launcher", "__file__": ORCA}
    exec(compile(source, ORCA, "exec"), scope)

    every_detail = os.environ.get("ZUD_ORCA_DEBUG") == "all"

    def line_buffered_open(file, mode="r", *args, **kwargs):
        if file == speech_log and "w" in mode:
            kwargs["buffering"] = 1
            # Orca's start-up has just asked for every detail (it opens the file
            # right after setting its debug level).
            if not every_detail:
                debug = scope["debug"]
                debug.debugLevel = debug.LEVEL_INFO
        return builtins.open(file, mode, *args, **kwargs)

    def set_process_name(_name):
        scope_set = scope.get("_set_name_of_process")
        if scope_set is not None:
            scope_set("orca-zud")

    scope["_set_name_of_process"] = scope["setProcessName"]
    scope["setProcessName"] = set_process_name
    scope["otherOrcas"] = lambda: []
    scope["open"] = line_buffered_open
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    sys.argv = [ORCA, "--debug-file", speech_log] + sys.argv[2:]
    return scope["main"]()


if __name__ == "__main__":
    sys.exit(main())
