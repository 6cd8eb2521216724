#!/usr/bin/env bash
# `cmake --install <build> --prefix DIR`: DIR holds the program, its language files and
# its desktop entry and icon; started from elsewhere, the program finds its language
# files and company data beside it, and nothing in DIR points back into the build.
source "$(dirname "$0")/common.sh"

PREFIX=$WORK/app
cmake --install "$ZUD_BUILD" --prefix "$PREFIX" >"$WORK/install.log"

program=$PREFIX/bin/velmorandi_quintarok
[ -x "$program" ] || fail "no program in $PREFIX/bin"
expect_file "$PREFIX/lang/pl.json"
entry=$PREFIX/share/applications/velmorandi_quintarok.desktop
expect_file "$entry"
expect_file "$PREFIX/share/icons/hicolor/scalable/apps/velmorandi_quintarok.svg"
expect_file "$PREFIX/share/icons/hicolor/48x48/apps/velmorandi_quintarok.png"
expect_file "$PREFIX/share/icons/hicolor/256x256/apps/velmorandi_quintarok.png"
# Only the application root: nothing of the package's system files.
extra=$(cd "$PREFIX" && find . -type f | grep -v -e '^./bin/' -e '^./lang/' -e '^./share/' || true)
[ -z "$extra" ] || fail "unexpected files in the prefix: $extra"
desktop-file-validate "$entry" || fail "desktop-file-validate: $entry"
grep -qxF "Exec=$program" "$entry" || fail "the desktop entry does not start $program"
grep -qxF "Icon=velmorandi_quintarok" "$entry" || fail "the desktop entry names another icon"

# Nothing points back into the build folder: no run path, no build path in any file
# (the source names a sanitizer build keeps for its reports aside: the check passes
# those and nothing else, as its small sample shows first).
dynamic=$(readelf -d "$program")
if grep -E 'RPATH|RUNPATH' <<<"$dynamic"; then fail "the program has a run path"; fi
build_paths=$(dirname "$0")/build_paths.py
printf 'x\0%s/src/ui/moc_a.cpp:12:5\0%s/src/ui/a_autogen/include/a.moc\0%s/lang\0%s/a.mock\0' \
  "$ZUD_BUILD" "$ZUD_BUILD" "$ZUD_BUILD" "$ZUD_BUILD" >"$WORK/sample"
[ "$(python3 "$build_paths" "$ZUD_BUILD" "$WORK/sample")" = "$WORK/sample: $ZUD_BUILD/lang
$WORK/sample: $ZUD_BUILD/a.mock" ] ||
  fail "the build path check does not tell a source name from a build path"
find "$PREFIX" -type f -print0 | xargs -0 python3 "$build_paths" "$ZUD_BUILD" ||
  fail "files above name the build folder"

# Company data beside the program: an unreadable file is reported under its path
# there (the log names the file it found), the language files are found without a
# warning, and the current directory holds neither.
echo '{"name": 5}' >"$PREFIX/company-info.json"
elsewhere=$WORK/elsewhere
mkdir -p "$elsewhere"
user=$WORK/home
user_env "$user"
start_in "$elsewhere" QT_QPA_PLATFORM=offscreen "$program"
log=$(log_of "$user")
wait_for_window "$log"
grep -qF "Nie można sparsować $PREFIX/company-info.json" "$log" ||
  fail "company-info.json beside the program was not read: $(cat "$log")"
if grep -F "pliku językowego" "$log"; then fail "the language files were not found"; fi
# What the running program has mapped (its libraries and data files) and what it
# logged is outside the build. (Its open descriptors are not looked at: it inherits
# those of the test runner, whose log lies in the build folder.)
mapped=$(awk '{print $6}' "/proc/$PROGRAM_PID/maps")
grep -qF "$program" <<<"$mapped" || fail "the running program's mappings were not read"
if grep -F "$ZUD_BUILD/" <<<"$mapped"; then fail "the running program maps files of the build folder"; fi
if grep -F "$ZUD_BUILD/" "$log"; then fail "the program's log names the build folder"; fi
kill "$PROGRAM_PID"
echo "ok"
