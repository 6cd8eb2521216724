#!/usr/bin/env bash
# Installs the program for the current user: builds it (Release) when needed, installs
# it into ~/.local/opt/velmorandi_quintarok, links ~/.local/bin/velmorandi_quintarok and
# puts its desktop entry and icon into ~/.local/share, so that the desktop's menu shows
# it. Run again, it updates that installation in place.
#
#   ./install.sh               install or update
#   ./install.sh --uninstall   remove what it installed (and what the program's update
#                              put into its folders bin, lang and share); the data in
#                              Documents/Velmorandi and a company-info.json placed
#                              beside bin are never touched
#
# ZUD_INSTALL_FROM=<build folder>: install that build as it is (nothing is built).
set -euo pipefail
ZUD_ROOT=$(cd "$(dirname "$0")" && pwd)
NAME=velmorandi_quintarok
TARGET=$HOME/.local/opt/$NAME
LINK=$HOME/.local/bin/$NAME
DATA_HOME=${XDG_DATA_HOME:-$HOME/.local/share}
# The list of what was installed (absolute paths), kept in the installation.
RECORD=$TARGET/share/$NAME/installed-files

usage() {
  echo "Użycie: $0 [--uninstall]" >&2
  exit 2
}

# Whether a path is one this script may write or remove.
ours() {
  case "$1" in
    "$TARGET"/* | "$DATA_HOME"/applications/* | "$DATA_HOME"/icons/* | "$LINK") return 0 ;;
    *) return 1 ;;
  esac
}

remove_recorded() {
  local path
  while IFS= read -r path; do
    [ -n "$path" ] && ours "$path" || continue
    if [ "$path" = "$LINK" ]; then
      # Only the link to this installation; one the user pointed elsewhere stays.
      if [ -L "$path" ] && [ "$(readlink "$path")" = "$TARGET/bin/$NAME" ]; then rm -f "$path"; fi
    elif [ -f "$path" ] || [ -L "$path" ]; then
      rm -f "$path"
    fi
  done
}

refresh_menu() {
  if command -v update-desktop-database >/dev/null 2>&1 && [ -d "$DATA_HOME/applications" ]; then
    update-desktop-database -q "$DATA_HOME/applications" 2>/dev/null || true
  fi
  if [ -d "$DATA_HOME/icons/hicolor" ]; then touch "$DATA_HOME/icons/hicolor"; fi
}

uninstall() {
  if [ ! -f "$RECORD" ]; then
    echo "Brak instalacji w $TARGET: nic do usunięcia."
    return 0
  fi
  remove_recorded <"$RECORD"
  rm -f "$RECORD"
  # What the program's own update put into its folders belongs to the installation too.
  local folder
  for folder in bin lang share; do
    if [ -d "$TARGET/$folder" ] && [ ! -L "$TARGET/$folder" ]; then
      find "$TARGET/$folder" -depth \( -type f -o -type l \) -delete
    fi
  done
  find "$TARGET" -depth -type d -empty -delete 2>/dev/null || true
  refresh_menu
  if [ -d "$TARGET" ]; then
    echo "Program usunięty; w $TARGET pozostały pliki, których instalacja nie utworzyła:"
    find "$TARGET" -mindepth 1 -not -type d | sed 's/^/  /'
  else
    echo "Program usunięty."
  fi
  echo "Dane programu w folderze Dokumenty (Velmorandi) pozostały bez zmian."
}

# Copies a file by a temporary name and a rename, so that a running program or an
# open menu never sees half a file.
place() {
  local from=$1 to=$2
  mkdir -p "$(dirname "$to")"
  cp -f "$from" "$to.tmp-install"
  mv -f "$to.tmp-install" "$to"
}

install_program() {
  local build
  if [ -n "${ZUD_INSTALL_FROM:-}" ]; then
    build=$(cd "$ZUD_INSTALL_FROM" && pwd)
    if [ ! -x "$build/bin/$NAME" ]; then
      echo "W $build nie ma zbudowanego programu (bin/$NAME)." >&2
      exit 1
    fi
  else
    # shellcheck source=tools/deps.sh
    source "$ZUD_ROOT/tools/deps.sh"
    zud_install_deps
    zud_build "$ZUD_ROOT/build" -DZUD_BUILD_TESTS=OFF -DZUD_BUILD_BENCH=OFF
    build=$ZUD_ROOT/build
  fi
  if [ -e "$LINK" ] && [ ! -L "$LINK" ]; then
    echo "$LINK istnieje i nie jest dowiązaniem: instalacja przerwana." >&2
    exit 1
  fi

  list=$(mktemp)
  trap 'rm -f "$list" "$list.old"' EXIT
  cmake --install "$build" --prefix "$TARGET" |
    sed -n 's/^-- \(Installing\|Up-to-date\): //p' >"$list"
  if ! grep -qx "$TARGET/bin/$NAME" "$list"; then
    echo "Instalacja w $TARGET nie powiodła się." >&2
    exit 1
  fi

  # The menu entry and the icons, from the installation into the user's data folder.
  local file
  while IFS= read -r file; do
    case "$file" in
      "$TARGET"/share/applications/* | "$TARGET"/share/icons/*)
        local to=$DATA_HOME/${file#"$TARGET"/share/}
        place "$file" "$to"
        echo "$to" >>"$list"
        ;;
    esac
  done < <(cat "$list")
  mkdir -p "$(dirname "$LINK")"
  ln -sfn "$TARGET/bin/$NAME" "$LINK"
  echo "$LINK" >>"$list"
  echo "$RECORD" >>"$list"

  # What an earlier installation put in place and this one no longer has.
  if [ -f "$RECORD" ]; then
    grep -vxF -f "$list" "$RECORD" >"$list.old" || true
    remove_recorded <"$list.old"
  fi
  mkdir -p "$(dirname "$RECORD")"
  sort -u "$list" >"$RECORD.tmp-install"
  mv -f "$RECORD.tmp-install" "$RECORD"
  refresh_menu

  echo "Zainstalowano w $TARGET; program uruchamia menu lub polecenie $NAME."
  case ":$PATH:" in
    *":$(dirname "$LINK"):"*) ;;
    *) echo "Folder $(dirname "$LINK") nie jest w PATH: polecenie zadziała po ponownym zalogowaniu lub jako $LINK." ;;
  esac
}

case "${1:-}" in
  "") [ $# -le 1 ] || usage; install_program ;;
  --uninstall) [ $# -eq 1 ] || usage; uninstall ;;
  *) usage ;;
esac
