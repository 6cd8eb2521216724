#!/usr/bin/env bash
# Installs the Debian 12 packages the program needs to build, run and test,
# only when some are missing. Sourced by run.sh, test.sh and install.sh.
# (qt6ct: a desktop platform theme the tests start the window under; at-spi2-core,
# python3-pyatspi, dbus and dbus-x11: the accessibility bus and the screen reader's
# client the bus test reads the window with; orca: the screen reader the tests run
# beside the window and listen to.)
set -euo pipefail

ZUD_PACKAGES=(
  cmake ninja-build g++ pkg-config python3
  qt6-base-dev qt6-declarative-dev qt6-declarative-dev-tools
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtquick-dialogs
  qml6-module-qtqml qml6-module-qtqml-workerscript qml6-module-qttest qt6-translations-l10n
  libsqlitecpp-dev libsqlite3-dev libhidapi-dev libserialport-dev libcurl4-openssl-dev
  nlohmann-json3-dev libspdlog-dev libhowardhinnant-date-dev libxlsxwriter-dev libcsv-dev
  libssl-dev libevdev-dev libudev-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  fonts-dejavu-core poppler-utils xvfb sqlite3 unzip xdg-utils locales
  qt6ct
  qt6-translations-l10n
  at-spi2-core python3-pyatspi dbus dbus-x11 orca
)
# The package and installation checks of test.sh: `zud_install_deps checks`.
ZUD_CHECK_PACKAGES=(dpkg-dev file desktop-file-utils lintian openssl libx11-dev)

zud_install_deps() {
  local missing=() wanted=("${ZUD_PACKAGES[@]}")
  if [ "${1:-}" = checks ]; then wanted+=("${ZUD_CHECK_PACKAGES[@]}"); fi
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Instalowanie brakujących pakietów: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The locales the tests run under beside C.UTF-8: pl_PL.UTF-8, the program's own language
# (a Polish desktop: Orca then says its words in Polish). Generated as Debian generates
# locales (listed in /etc/locale.gen, then locale-gen), only when one is missing.
ZUD_TEST_LOCALES=(pl_PL.UTF-8)

zud_make_locales() {
  local missing=() l known
  # `locale -a` names them as "pl_PL.utf8".
  known=$(locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]' | tr -d '-')
  for l in "${ZUD_TEST_LOCALES[@]}"; do
    grep -qx "$(echo "$l" | tr '[:upper:]' '[:lower:]' | tr -d '-')" <<<"$known" || missing+=("$l")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  echo "Generowanie brakujących ustawień regionalnych: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  for l in "${missing[@]}"; do
    # Uncommented where Debian lists it commented out, added where it is not listed.
    "${sudo[@]}" sed -i "s/^# *\(${l//./\\.} UTF-8\)\$/\1/" /etc/locale.gen
    grep -qx "$l UTF-8" /etc/locale.gen || echo "$l UTF-8" | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
  done
  "${sudo[@]}" locale-gen
}

zud_build() {
  local dir=$1; shift
  cmake -S "$ZUD_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
  cmake --build "$dir" --parallel
}
