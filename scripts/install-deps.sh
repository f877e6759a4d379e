#!/usr/bin/env bash
# Installs the Debian packages Scrivel needs. Without options: what building
# and running need. With --test: also the tools the tests use.
# Only missing packages are installed; apt-get runs through sudo when not
# root. Without root and without sudo it stops and prints the line to run as
# root.
set -euo pipefail

# Building and running.
RUN_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools
  libqscintilla2-qt6-dev libsqlite3-dev libgl-dev
  libarchive-dev libtomlplusplus-dev libyaml-cpp-dev rapidjson-dev
  libxcb1-dev libxcb-keysyms1-dev libxcb-xtest0-dev
  # The command line's terminal picker (ncursesw).
  libncurses-dev
  fonts-nanum git
  # Loaded at run time, not linked: Qt's Wayland platform plugin (a
  # Wayland-only desktop has nothing else) and xdg-open, which Go calls.
  qt6-wayland xdg-utils
)
# Testing: a real X session with a window manager and a tray, screenshots,
# the desktop entry and AppStream checkers, the Debian package tools, and
# clang-format for the format check.
TEST_PACKAGES=(
  clang-format sqlite3 xvfb xauth xdotool openbox trayer x11-utils imagemagick xclip
  desktop-file-utils appstream dpkg-dev file util-linux
  # Typing Korean through real input methods: fcitx5 and ibus with their
  # Hangul engines, a session bus, and the accessibility bus to read fields.
  fcitx5 fcitx5-hangul fcitx5-frontend-qt6 ibus ibus-hangul
  dbus-daemon dbus-bin libglib2.0-bin at-spi2-core python3-gi gir1.2-atspi-2.0
  # Wayland without a screen: sway with waybar's panel and tray, screenshots
  # with grim, weston, and jq to read sway's answers.
  sway waybar grim weston jq
  # The capture key's test: a copy from a real browser's page (and a
  # selection made in the xterm below).
  chromium
  # The quick search's paste: an xterm and a GTK field under X11, foot with
  # wtype under sway.
  xterm gir1.2-gtk-3.0 foot wtype
  # KDE Plasma 5.27 without a screen: kwin_wayland (with kglobalaccel), the
  # desktop portal and KDE's backend of it (which needs Qt 5's Wayland
  # plugin), qdbus, and what builds the client of KWin's fake input.
  kwin-wayland qtwayland5 xdg-desktop-portal xdg-desktop-portal-kde qdbus-qt5
  plasma-wayland-protocols libwayland-dev libwayland-bin
  # The start-up benchmark's bare-window reference reads through Qt's SQLite
  # driver; the program itself does not use it.
  libqt6sql6-sqlite
  # The terminal picker and the shells' key, driven in a real terminal.
  tmux zsh fish
)

packages=("${RUN_PACKAGES[@]}")
case "${1:-}" in
  --test) packages+=("${TEST_PACKAGES[@]}") ;;
  "") ;;
  *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "These Debian packages are missing: ${missing[*]}" >&2
    echo "Installing them needs root, and sudo is not available. Run as root:" >&2
    echo "" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    echo "" >&2
    echo "then run this command again." >&2
    exit 1
  fi
  SUDO=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
