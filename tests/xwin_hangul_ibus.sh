#!/usr/bin/env bash
# Korean typed through ibus with ibus-hangul (두벌식, Hangul mode from the
# start), with real key presses, in a real X session and a D-Bus session bus
# of the test's own (tests/xsession.sh, tests/xhangul.sh). The same table as
# under fcitx5.
#
# ibus commits a finished syllable once more after the program has asked
# for it, into whichever field has the focus by then: into the next field
# clicked, or before the text after a click inside the same field. The
# program drops such late copies, so every case is expected to pass; a case
# that fails only for a fault of ibus itself would be named in run_table
# ("NAME=REASON") and reported as XFAIL, and as XPASS once ibus is mended.
#
#   bash xwin_hangul_ibus.sh <path-to-Scrivel> <artifact-folder>
set -u
source "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"
source "$(dirname "${BASH_SOURCE[0]}")/xhangul.sh"
xh_init "$@"
for tool in ibus-daemon ibus gsettings; do
  command -v "$tool" >/dev/null 2>&1 || fatal "$tool is not installed (scripts/install-deps.sh installs it)"
done

xs_start_session
xh_start_bus
xh_start_ibus
xh_make_seed
run_table
xs_finish
