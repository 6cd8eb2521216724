#!/usr/bin/env bash
# Runs COMMAND... as a screen reader meets the program: on a private D-Bus session
# bus of its own (a socket in a temporary folder), with the accessibility bus and
# its registry started on it, on a local X server (Xvfb on a free display, no TCP),
# Qt's accessibility bridge on. Nothing is reached beyond this machine. Every process
# started here is ended by its PID when COMMAND ends; the exit code is COMMAND's.
# COMMAND itself is ended after ZUD_SESSION_SECONDS (default 600).
#   bus_session.sh [--orca] COMMAND [ARG...]
# With --orca the screen reader Orca runs beside COMMAND on the same buses and X
# server (orca_launcher.py: Orca's own start-up, its utterances written line by line
# to the file ZUD_ORCA_SPEECH names, its settings in the session's folder); COMMAND
# starts once Orca listens.
set -u

orca=
if [ "${1:-}" = --orca ]; then
  orca=1
  shift
fi

for need in dbus-daemon Xvfb /usr/libexec/at-spi-bus-launcher; do
  if ! command -v "$need" >/dev/null 2>&1; then
    echo "bus_session: $need is missing (at-spi2-core, dbus, xvfb: tools/deps.sh)" >&2
    exit 2
  fi
done
if ! /usr/bin/python3 -c 'import pyatspi' >/dev/null 2>&1; then
  echo "bus_session: pyatspi is missing for /usr/bin/python3 (python3-pyatspi: tools/deps.sh)" >&2
  exit 2
fi

folder=$(mktemp -d "${TMPDIR:-/tmp}/zud-atspi.XXXXXX")
started=()

# The descendants of a PID, deepest first (the accessibility bus and the registry
# the launcher starts).
descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
    descendants "$child"
    echo "$child"
  done
}
# Ends what the session started, by PID, last first: SIGTERM, and SIGKILL to whatever
# still runs 5 s later (a screen reader busy with a request may not act on SIGTERM).
finish() {
  local i pid child tries left
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    pid=${started[i]}
    left=$(descendants "$pid")
    for child in $left; do kill "$child" 2>/dev/null; done
    kill "$pid" 2>/dev/null
    for ((tries = 0; tries < 50; tries++)); do
      kill -0 "$pid" 2>/dev/null && { sleep 0.1; continue; }
      for child in $left; do kill -0 "$child" 2>/dev/null && { sleep 0.1; continue 2; }; done
      break
    done
    for child in $left; do kill -KILL "$child" 2>/dev/null; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$folder"
}
trap finish EXIT
trap 'exit 130' INT TERM

# Waits up to 10 s until the file has a line.
wait_for_line() {
  local i
  for ((i = 0; i < 200; i++)); do
    if [ -s "$1" ] && grep -q . "$1"; then return 0; fi
    sleep 0.05
  done
  echo "bus_session: $2 did not start" >&2
  return 1
}

# The buses' sockets in a runtime folder of this session alone.
mkdir -m 700 "$folder/run"
export XDG_RUNTIME_DIR=$folder/run

dbus-daemon --session --nofork --nopidfile --address="unix:path=$folder/bus" \
  --print-address=3 3>"$folder/address" >/dev/null 2>"$folder/dbus.log" &
started+=($!)
wait_for_line "$folder/address" "the session bus" || exit 2
export DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$folder/address")

Xvfb -displayfd 4 -screen 0 1600x1000x24 -nolisten tcp \
  4>"$folder/display" >/dev/null 2>"$folder/xvfb.log" &
started+=($!)
wait_for_line "$folder/display" "Xvfb" || { cat "$folder/xvfb.log" >&2; exit 2; }
export DISPLAY=:$(head -n 1 "$folder/display")

# Started at once, whatever the desktop's settings say; those settings are kept
# in memory (nothing is written to the user's home).
HOME=$folder XDG_CONFIG_HOME=$folder/config XDG_CACHE_HOME=$folder/cache GSETTINGS_BACKEND=memory \
  /usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>"$folder/launcher.log" &
started+=($!)
a11y_bus=
for ((i = 0; i < 200; i++)); do
  a11y_bus=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
               org.a11y.Bus.GetAddress 2>/dev/null | tr -d ' ') && [ -n "$a11y_bus" ] && break
  sleep 0.05
done
[ -n "$a11y_bus" ] || { echo "bus_session: the accessibility bus did not start" >&2; cat "$folder/launcher.log" >&2; exit 2; }

# The registry, started here (not by the bus on demand) so that it is ended by its PID.
AT_SPI_BUS_ADDRESS=$a11y_bus /usr/libexec/at-spi2-registryd >/dev/null 2>"$folder/registry.log" &
started+=($!)
registered=
for ((i = 0; i < 200; i++)); do
  if dbus-send --bus="$a11y_bus" --print-reply=literal --dest=org.freedesktop.DBus / \
       org.freedesktop.DBus.NameHasOwner string:org.a11y.atspi.Registry 2>/dev/null | grep -q true; then
    registered=1
    break
  fi
  sleep 0.05
done
[ -n "$registered" ] || { echo "bus_session: the registry did not start" >&2; cat "$folder/registry.log" >&2; exit 2; }

if [ -n "$orca" ]; then
  if ! command -v orca >/dev/null 2>&1; then
    echo "bus_session: orca is missing (tools/deps.sh)" >&2
    exit 2
  fi
  # Orca's settings and its own files stay in the session's folder; no speech server
  # is needed, Orca writes what it says to its debug file all the same.
  mkdir -p "$folder/orca-home"
  export ZUD_ORCA_SPEECH=$folder/orca-speech.txt
  HOME=$folder/orca-home XDG_CONFIG_HOME=$folder/orca-home/config XDG_DATA_HOME=$folder/orca-home/data \
    XDG_CACHE_HOME=$folder/orca-home/cache GSETTINGS_BACKEND=memory AT_SPI_BUS_ADDRESS=$a11y_bus \
    /usr/bin/python3 "$(dirname "$0")/orca_launcher.py" "$ZUD_ORCA_SPEECH" \
    >"$folder/orca.log" 2>&1 &
  started+=($!)
  listening=
  for ((i = 0; i < 400; i++)); do
    # Orca has started its event loop once it has loaded its default script.
    if grep -q "About to launch Orca" "$ZUD_ORCA_SPEECH" 2>/dev/null &&
       grep -q -E "Loading default script|SPEECH OUTPUT" "$ZUD_ORCA_SPEECH" 2>/dev/null; then
      listening=1
      break
    fi
    sleep 0.05
  done
  [ -n "$listening" ] || { echo "bus_session: Orca did not start" >&2; cat "$folder/orca.log" >&2; tail -20 "$ZUD_ORCA_SPEECH" >&2; exit 2; }
fi

unset WAYLAND_DISPLAY QT_ACCESSIBILITY_DISABLED NO_AT_BRIDGE
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
export GTK_USE_PORTAL=0 ZUD_ATSPI_SESSION=1
# COMMAND runs for at most ZUD_SESSION_SECONDS (600 unless set): a program whose
# window stopped answering (a request of a screen reader that never ends) must not
# hold the test run; it is ended by its PID (SIGKILL 5 s after SIGTERM, which a
# spinning program may not act on).
limit=${ZUD_SESSION_SECONDS:-600}
"$@" &
command_pid=$!
started+=("$command_pid")
(
  sleep "$limit"
  echo "bus_session: $1 did not end within $limit s: ended" >&2
  kill -TERM "$command_pid" 2>/dev/null
  sleep 5
  kill -KILL "$command_pid" 2>/dev/null
) &
started+=($!)
wait "$command_pid"
exit $?
