#!/usr/bin/env bash
# The built program under weston, a Wayland compositor that shows a new
# window without activating it, with no notification area
# (tests/wlsession.sh), started from its own folder:
#   - the editor shows the list's first record although no activation comes;
#   - Qt warns of nothing on the way (no tray: no icon is asked for);
#   - shown and idle, the program wakes at most about once a second.
#
#   bash wl_weston.sh <path-to-Scrivel> <artifact-folder>
set -u
source "$(dirname "${BASH_SOURCE[0]}")/wlsession.sh"
wl_init "$@"
command -v weston >/dev/null || fatal "weston is needed (scripts/install-deps.sh --test installs it)"

TITLE='스레드 풀'
wl_make_db "$TITLE" 'Java' 'pool'

wl_start_bus
wl_start_weston
wl_start_program "$PROG_DIR"
field_read() { [ -n "$(atspi dump)" ]; }
wait_until 20 field_read || fatal "the program's window did not appear on the accessibility bus"

shown_title() { [ "$(atspi text '제목 Title')" = "$TITLE" ]; }
if wait_until 5 shown_title; then
  pass "the editor shows the first record without an activation"
else
  fail "the editor's title is \"$(atspi text '제목 Title')\", not the first record's"
fi

# Idle: nothing is typed, the window is not active (no caret blinks).
sleep 1
before=$(wakeups)
sleep 5
after=$(wakeups)
if [ -n "$before" ] && [ -n "$after" ] && [ $((after - before)) -le 8 ]; then
  pass "idle for 5 s, the program woke $((after - before)) times"
else
  fail "idle for 5 s, the program woke $((after - before)) times (more than once a second)"
fi

if grep -E "QPlatformNativeInterface|QSystemTrayIcon|No such signal" "$WORK/logs/scrivel.log"; then
  fail "Qt warned on a start without a tray"
else
  pass "no warning from Qt without a tray"
fi
app_running || fail "the program ended"
wl_stop_program

xs_finish
