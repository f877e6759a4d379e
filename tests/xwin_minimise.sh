#!/usr/bin/env bash
# The built program in a real X session of its own (tests/xsession.sh),
# started from its own folder:
#   - the window stays shown (only a start from elsewhere hides it);
#   - minimising hides the window into the tray, the program runs on;
#   - a double-click on the tray icon brings it back in its normal state,
#     drawn;
#   - minimised again and ended with "종료" the program exits with code 0.
#
#   bash xwin_minimise.sh <path-to-Scrivel> <artifact-folder>
set -u
source "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"
xs_init "$@"

window_state() { xprop -id "$WIN" WM_STATE 2>/dev/null | awk '/window state/ {print $3}'; }
is_normal() { [ "$(window_state)" = Normal ]; }
stays_shown() {
  local i
  for i in $(seq 1 25); do
    is_viewable "$WIN" || return 1
    sleep 0.1
  done
}
minimise_hides() {
  xdotool windowminimize "$WIN"
  # The window manager iconifies it first; the program then takes it out
  # of the screen altogether. A window that comes back by itself fails.
  wait_until 5 is_unmapped "$WIN" && sleep 1 && is_unmapped "$WIN" && app_running
}

xs_start_session
xs_start_program "$PROG_DIR"
wait_until 10 icon_embedded || fatal "no Scrivel icon in the notification area"

# The start-up hide comes on the first timer tick after activation, within
# about a second; 2.5 seconds of a shown window mean it did not come.
if stays_shown && is_painted "$WIN"; then
  pass "started from its own folder, the window stays shown"
else
  fail "started from its own folder, the window is $(map_state "$WIN")"
  double_click_icon
  wait_until 5 is_viewable "$WIN" || fatal "the window cannot be shown"
fi

if minimise_hides; then
  pass "minimising hides the window into the tray"
else
  fail "after minimising the window is $(map_state "$WIN") (WM_STATE $(window_state))"
  import -window root "$ARTIFACTS/${TEST_NAME}-after-minimise.png" 2>/dev/null
fi

double_click_icon
if wait_until 5 is_shown "$WIN" && wait_until 3 is_normal; then
  pass "a double-click on the tray icon brings the window back, normal and drawn"
else
  fatal "after a double-click the window is $(map_state "$WIN") (WM_STATE $(window_state))"
fi

if minimise_hides; then
  pass "minimising again hides the window again"
else
  fail "after the second minimise the window is $(map_state "$WIN")"
fi

choose_from_tray_menu bottom || fatal "the tray menu did not open"
if wait_until 10 app_ended; then
  rc=$(app_exit_code)
  if [ "$rc" = 0 ]; then pass "\"종료\" ended the program with exit code 0"; else fail "exit code '$rc' after \"종료\""; fi
  APP_PID=
else
  fatal "the program still runs after \"종료\""
fi

xs_finish
