#!/usr/bin/env bash
# The per-user installation of ./install.sh in a temporary home: installed with its
# link, menu entry and icon; run again, it updates in place; the program it installed
# takes a release from the local update server and restarts as that version; the
# uninstallation removes what was installed and leaves the user's data.
source "$(dirname "$0")/common.sh"

user=$WORK/home
user_env "$user"
target=$user/.local/opt/velmorandi_quintarok
link=$user/.local/bin/velmorandi_quintarok
data=$user/.local/share
record=$target/share/velmorandi_quintarok/installed-files
program=$target/bin/velmorandi_quintarok
run_install() {
  env "${USER_ENV[@]}" ZUD_INSTALL_FROM="$ZUD_BUILD" bash "$ZUD_SOURCE/install.sh" "$@"
}

run_install >"$WORK/install.log" || fail "install.sh: $(cat "$WORK/install.log")"
[ -x "$program" ] || fail "no program in $target"
expect_file "$target/lang/pl.json"
[ "$(readlink "$link")" = "$program" ] || fail "$link does not lead to $program"
entry=$data/applications/velmorandi_quintarok.desktop
expect_file "$entry"
desktop-file-validate "$entry" || fail "desktop-file-validate: $entry"
grep -qxF "Exec=$program" "$entry" || fail "the menu entry does not start $program"
for icon in scalable/apps/velmorandi_quintarok.svg 48x48/apps/velmorandi_quintarok.png \
            256x256/apps/velmorandi_quintarok.png; do
  expect_file "$data/icons/hicolor/$icon"
done
expect_file "$record"

# Run again: in place, and a file an earlier installation had that this one has not
# goes away; a file that is not its own stays.
echo '{}' >"$target/lang/old.json"
echo "$target/lang/old.json" >>"$record"
echo '{"not": "ours"}' >"$user/.local/share/applications/other.desktop"
run_install >"$WORK/install2.log" || fail "install.sh again: $(cat "$WORK/install2.log")"
[ ! -e "$target/lang/old.json" ] || fail "a file of the earlier installation was left"
[ -x "$program" ] && [ -L "$link" ] && [ -f "$entry" ] || fail "the second run lost files"
expect_file "$user/.local/share/applications/other.desktop"

# The update server offers the next version with a further language file, signed
# by a key of this test.
srv=$WORK/srv
mkdir -p "$srv"
cp "$ZUD_NEXT_PROGRAM" "$srv/app"
printf '{"btn_close": "Close"}' >"$srv/en.json"
openssl genpkey -algorithm ed25519 -out "$WORK/key.pem" 2>/dev/null
openssl pkey -in "$WORK/key.pem" -pubout -out "$WORK/public.pem"
"$ZUD_UPDATE_SERVER" --root "$srv" --ca-out "$WORK/ca.pem" >"$WORK/server.out" 2>&1 &
PIDS+=($!)
for i in $(seq 100); do grep -q '^https://' "$WORK/server.out" && break; sleep 0.1; done
url=$(grep -m1 '^https://' "$WORK/server.out") || fail "the update server did not start"
sha() { sha256sum "$1" | cut -d' ' -f1; }
size() { stat -c %s "$1"; }
printf '{"app":{"version":"%s","download_url":"%s/app","checksum_sha256":"%s","file_size_bytes":%s,"release_notes":"Poprawki"},"files":[{"rel_path":"lang/en.json","download_url":"%s/en.json","checksum_sha256":"%s","file_size_bytes":%s}]}' \
  "$ZUD_NEXT_VERSION" "$url" "$(sha "$srv/app")" "$(size "$srv/app")" \
  "$url" "$(sha "$srv/en.json")" "$(size "$srv/en.json")" >"$srv/manifest.json"
openssl pkeyutl -sign -rawin -inkey "$WORK/key.pem" -in "$srv/manifest.json" | base64 -w0 \
  >"$srv/manifest.json.sig"

# The installed program in a real window (Xvfb), started through its link.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$WORK/display" 2>/dev/null &
PIDS+=($!)
for i in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
display=:$(cat "$WORK/display")
export DISPLAY=$display
start_in "$WORK" DISPLAY="$display" QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software \
  ZUD_UPDATE_URL="$url" ZUD_UPDATE_CA_FILE="$WORK/ca.pem" ZUD_UPDATE_PUBLIC_KEY="$WORK/public.pem" \
  "$link"
log=$(log_of "$user")
wait_for_window "$log"
"$ZUD_X_WINDOW_TOOL" "$PROGRAM_PID" wait-title "-v $ZUD_VERSION" >/dev/null ||
  fail "no window of version $ZUD_VERSION"
# The check at start fetched the signed manifest; closing the window then asks whether
# to install the newer version, and the first button (Tab, Space) installs it.
for i in $(seq 300); do grep -q 'GET /manifest.json.sig' "$WORK/server.out" && break; sleep 0.1; done
sleep 1
"$ZUD_X_WINDOW_TOOL" "$PROGRAM_PID" close
sleep 1
"$ZUD_X_WINDOW_TOOL" "$PROGRAM_PID" keys Tab space
"$ZUD_X_WINDOW_TOOL" "$PROGRAM_PID" wait-title "-v $ZUD_NEXT_VERSION" >/dev/null ||
  fail "the program did not restart as $ZUD_NEXT_VERSION: $(cat "$log")"
cmp -s "$program" "$ZUD_NEXT_PROGRAM" || fail "the installed program is not the new one"
cmp -s "$target/lang/en.json" "$srv/en.json" || fail "the further file was not installed"
[ "$(readlink "$link")" = "$program" ] || fail "the link changed"
kill "$PROGRAM_PID"
wait "$PROGRAM_PID" 2>/dev/null || true
expect_file "$user/Documents/Velmorandi/zud.db"

# Uninstalled: the installation, its link, entry and icons are gone; the company's
# own company-info.json and the user's data stay.
echo '{"name": "Firma"}' >"$target/company-info.json"
run_install --uninstall >"$WORK/uninstall.log" || fail "uninstall: $(cat "$WORK/uninstall.log")"
[ ! -e "$link" ] && [ ! -e "$entry" ] || fail "the link or the menu entry was left"
[ ! -e "$data/icons/hicolor/48x48/apps/velmorandi_quintarok.png" ] || fail "an icon was left"
[ ! -e "$target/bin" ] && [ ! -e "$target/lang" ] && [ ! -e "$target/share" ] ||
  fail "the installation was left: $(find "$target")"
expect_file "$target/company-info.json"
expect_file "$user/.local/share/applications/other.desktop"
expect_file "$user/Documents/Velmorandi/zud.db"
expect_file "$user/Documents/Velmorandi/zud.log"
echo "ok"
