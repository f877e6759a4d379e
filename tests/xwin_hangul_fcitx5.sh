#!/usr/bin/env bash
# Korean typed through fcitx5 with fcitx5-hangul (두벌식), with real key
# presses, in a real X session and a D-Bus session bus of the test's own
# (tests/xsession.sh, tests/xhangul.sh).
#
#   bash xwin_hangul_fcitx5.sh <path-to-Scrivel> <artifact-folder>
#
# Every case of the table: a syllable still being composed when the
# composition is broken off (another window, the tray menu, a context menu,
# a click in the same or another field, Tab, the buttons, a grid row,
# Backspace, arrow keys, a search) ends up exactly once, in the field where
# it was typed.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"
source "$(dirname "${BASH_SOURCE[0]}")/xhangul.sh"
xh_init "$@"
for tool in fcitx5 fcitx5-remote; do
  command -v "$tool" >/dev/null 2>&1 || fatal "$tool is not installed (scripts/install-deps.sh installs it)"
done

xs_start_session
xh_start_bus
xh_start_fcitx5
xh_make_seed
run_table
xs_finish
