#!/usr/bin/env python3
"""Checks a program's log for the servers it was set to ask: every NTP and update
server it names must be on this machine (a loopback address or localhost).

    check_local_hosts.py LOG [--started]

Prints each line that names another host and exits 1 when there is one; with
--started (a program that reached its window) a log naming no NTP server fails too.
"""
import ipaddress
import re
import sys
import urllib.parse

NTP_LINE = re.compile(r"Serwer NTP wzorca czasu: (\S+) \(port \d+\)")
UPDATE_LINE = re.compile(r"Serwer aktualizacji: (\S+)")


def is_local(host):
    host = (host or "").strip("[]").lower()
    if host == "localhost":
        return True
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return False


def problems(lines, started):
    """The complaints about the lines of one log."""
    found = []
    named_ntp = False
    for line in lines:
        ntp = NTP_LINE.search(line)
        if ntp:
            named_ntp = True
            if not is_local(ntp.group(1)):
                found.append("NTP server off this machine: " + line.rstrip())
        update = UPDATE_LINE.search(line)
        if update and not is_local(urllib.parse.urlsplit(update.group(1)).hostname):
            found.append("update server off this machine: " + line.rstrip())
    if started and not named_ntp:
        found.append("the log names no NTP server")
    return found


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        with open(argv[1], encoding="utf-8", errors="replace") as log:
            found = problems(log, "--started" in argv[2:])
    except OSError as error:
        found = ["cannot read the log: {}".format(error)]
    for complaint in found:
        print(complaint)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
