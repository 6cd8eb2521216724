# Shared by the installation tests: a private temporary folder, a clean user
# environment in it, starting the program and waiting for its window.
set -euo pipefail

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

expect_file() {
  [ -f "$1" ] || fail "missing $1"
}

# The environment of a user whose home is $1, with nothing of the caller's XDG folders
# or update settings: `env "${USER_ENV[@]}" command...`.
user_env() {
  local home=$1
  mkdir -p "$home" "$home.run"
  chmod 700 "$home.run"
  USER_ENV=(-u XDG_DOCUMENTS_DIR -u XDG_DESKTOP_DIR -u XDG_CONFIG_HOME -u XDG_CACHE_HOME
            -u XDG_DATA_HOME -u XDG_DATA_DIRS -u ZUD_UPDATE_URL -u ZUD_UPDATE_CA_FILE
            -u ZUD_UPDATE_PUBLIC_KEY -u ZUD_INSTALL_FROM
            HOME="$home" XDG_RUNTIME_DIR="$home.run" LANG=C.UTF-8)
}

# Starts a command in the background in the folder $1 (its pid in PROGRAM_PID, ended
# at the test's end); USER_ENV applies.
start_in() {
  local dir=$1; shift
  (cd "$dir" && exec env "${USER_ENV[@]}" "$@" >>"$WORK/program.out" 2>&1) &
  PROGRAM_PID=$!
  PIDS+=("$PROGRAM_PID")
}

# The log of a user whose home is $1.
log_of() {
  echo "$1/Documents/Velmorandi/zud.log"
}

# Waits until the log $1 has a line with the text $2 (up to 60 s).
wait_for_log() {
  local log=$1 text=$2 i
  for i in $(seq 600); do
    if [ -f "$log" ] && grep -qF "$text" "$log"; then return 0; fi
    sleep 0.1
  done
  fail "no \"$text\" in $log"
}

# Waits until the window of the program logging to $1 is shown; by then the program
# has named its NTP and update servers, and each must be on this machine.
wait_for_window() {
  wait_for_log "$1" "Okno główne wyświetlone po"
  python3 "$(dirname "${BASH_SOURCE[0]}")/../support/check_local_hosts.py" "$1" --started ||
    fail "the program was set to reach another machine"
}
