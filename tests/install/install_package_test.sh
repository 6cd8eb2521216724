#!/usr/bin/env bash
# The Debian package built from this build: exactly the application root under
# /opt/velmorandi_quintarok, the link in /usr/bin, the desktop entry and icon under
# /usr/share, the desk reader's udev rule; Depends names the package of every shared
# library the program links and of every Qt plugin and QML module it loads; installed
# into a temporary root, the program starts there with its language files found.
source "$(dirname "$0")/common.sh"

name=velmorandi-quintarok
root_dir=/opt/velmorandi_quintarok
cpack --config "$ZUD_BUILD/CPackConfig.cmake" -B "$WORK/pkg" >"$WORK/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$WORK/cpack.log")"
deb=$WORK/pkg/${name}_${ZUD_VERSION}_amd64.deb
expect_file "$deb"

# The files, and only these.
expected=$WORK/expected
{
  echo ".$root_dir/bin/velmorandi_quintarok"
  (cd "$ZUD_BUILD" && find lang -maxdepth 1 -name '*.json' | sed "s|^|.$root_dir/|")
  echo "./usr/bin/velmorandi_quintarok -> $root_dir/bin/velmorandi_quintarok"
  echo "./usr/share/applications/velmorandi_quintarok.desktop"
  echo "./usr/share/icons/hicolor/scalable/apps/velmorandi_quintarok.svg"
  echo "./usr/share/icons/hicolor/48x48/apps/velmorandi_quintarok.png"
  echo "./usr/share/icons/hicolor/256x256/apps/velmorandi_quintarok.png"
  echo "./usr/lib/udev/rules.d/70-velmorandi-rfid.rules"
  echo "./usr/share/doc/$name/copyright"
  echo "./usr/share/doc/$name/changelog.gz"
  echo "./usr/share/lintian/overrides/$name"
} | sort >"$expected"
dpkg-deb -c "$deb" >"$WORK/contents"
grep -v '^d' "$WORK/contents" | awk '{ $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }' | sort >"$WORK/files"
diff -u "$expected" "$WORK/files" || fail "the package's files differ from the expected ones"
if awk '$2 != "root/root"' "$WORK/contents" | grep .; then fail "files not owned by root"; fi

root=$WORK/root
dpkg-deb -x "$deb" "$root"
program=$root$root_dir/bin/velmorandi_quintarok
[ -x "$program" ] || fail "the program is not executable"

# Built with Debian's hardening (a sanitizer build brings its own checks instead):
# read-only relocations bound at start, the stack protector and fortified calls.
if [ "${ZUD_HARDENED:-0}" = 1 ]; then
  readelf -lW "$program" | grep -qw GNU_RELRO || fail "the program has no read-only relocations"
  readelf -dW "$program" | grep -Eq '\(FLAGS(_1)?\).*\bNOW\b|BIND_NOW' ||
    fail "the program is not bound at start"
  symbols=$(readelf --dyn-syms -W "$program")
  grep -qw '__stack_chk_fail' <<<"$symbols" || fail "the program has no stack protector"
  grep -Eq '__[a-z0-9_]+_chk(@|$| )' <<<"$symbols" || fail "the program calls no fortified function"
fi

# The udev rule is the README's.
readme_rule=$(grep -m1 -F 'SUBSYSTEM=="input"' "$ZUD_SOURCE/README.md" | sed 's/^ *//')
grep -qxF "$readme_rule" "$root/usr/lib/udev/rules.d/70-velmorandi-rfid.rules" ||
  fail "the udev rule is not the README's: $readme_rule"

entry=$root/usr/share/applications/velmorandi_quintarok.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate: $entry"
grep -qxF "Exec=$root_dir/bin/velmorandi_quintarok" "$entry" ||
  fail "the desktop entry does not start the packaged program"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The names in Depends, one a line, without versions.
depends_names=$(echo "$depends" | tr ',|' '\n\n' | sed 's/([^)]*)//; s/[[:space:]]//g')
# Whether Depends names the package $1 or a name it provides.
depends_on() {
  local name
  for name in "$1" $(dpkg-query -W -f='${Provides}' "$1" 2>/dev/null | tr -d ',' |
                     sed 's/([^)]*)//g'); do
    if grep -qxF "$name" <<<"$depends_names"; then return 0; fi
  done
  return 1
}
# The package that owns the file $1 (empty when none does).
owner() {
  { dpkg-query -S "$1" 2>/dev/null || true; } | sed -n '1s/:.*//p'
}
depends_on qt6-translations-l10n || fail "Depends lacks qt6-translations-l10n"

# Every shared library the program links comes from a package it depends on.
for lib in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
  path=$(ldconfig -p | awk -v l="$lib" '$1 == l && /x86-64/ && !found { print $NF; found = 1 }')
  [ -n "$path" ] || fail "cannot find $lib"
  package=$(owner "$(readlink -f "$path")")
  [ -n "$package" ] || package=$(owner "$path")
  [ -n "$package" ] || fail "no package owns $lib"
  depends_on "$package" || fail "Depends lacks $package (for $lib)"
done

# Started from the temporary root: its language files are found beside it, and every
# Qt plugin and QML module it loads comes from a package it depends on.
user=$WORK/home
user_env "$user"
start_in "$WORK" QT_QPA_PLATFORM=offscreen "$program"
log=$(log_of "$user")
wait_for_window "$log"
sleep 1
if grep -F "pliku językowego" "$log"; then fail "the language files were not found"; fi
qt_files=$(awk '{ print $6 }' "/proc/$PROGRAM_PID/maps" | grep '/qt6/' | sort -u)
[ -n "$qt_files" ] || fail "no Qt plugin or QML module loaded"
for file in $qt_files; do
  package=$(owner "$file")
  [ -n "$package" ] || fail "no package owns $file"
  depends_on "$package" || fail "Depends lacks $package (for $file)"
done
# libcurl is not linked: the program loads it by name at its first request. The
# package of that library is in Depends too.
readelf -d "$program" | grep -q 'NEEDED.*libcurl' && fail "the program links libcurl"
curl_file=$(ldconfig -p | awk '$1 == "libcurl.so.4" && /x86-64/ && !found { print $NF; found = 1 }')
[ -n "$curl_file" ] || fail "cannot find libcurl.so.4"
curl_file=$(readlink -f "$curl_file")
package=$(owner "$curl_file")
[ -n "$package" ] || fail "no package owns $curl_file"
depends_on "$package" || fail "Depends lacks $package (for $curl_file)"
kill "$PROGRAM_PID"

# lintian: no error (its warnings are printed).
if command -v lintian >/dev/null; then
  lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports an error"
else
  fail "lintian is not installed"
fi
echo "ok"
