#!/usr/bin/env bash
# The built program under sway, a Wayland compositor, with waybar's panel
# and notification area (tests/wlsession.sh), on a 1920 x 1080 screen:
#
# at scale 1.5 (1280 x 720 logical), started from its folder before there is
# a notification area:
#   - the item registers with the notification area that comes later, and
#     Qt warns of nothing;
# then again, started from its folder with the panel there:
#   - the window appears whole below the 34-pixel panel, title bar included
#     (screenshot 1280x720.png in the artifact folder);
#   - its item registers with the notification area;
#   - the editor shows the list's first record;
#   - a close request hides the window, the program goes on, and the
#     item's Activate (what a click on it sends) brings the window back;
# at scale 1.5, started from another folder, as an automatic start would be:
#   - the window hides into the tray by itself; Activate brings it back;
# at scale 2 (960 x 540 logical), started from its folder:
#   - the window appears whole below the panel (screenshot 960x540.png).
#
#   bash wl_sway.sh <path-to-Scrivel> <artifact-folder>
set -u
source "$(dirname "${BASH_SOURCE[0]}")/wlsession.sh"
wl_init "$@"
command -v sway >/dev/null && command -v waybar >/dev/null && command -v grim >/dev/null ||
  fatal "sway, waybar and grim are needed (scripts/install-deps.sh --test installs them)"

TITLE='소켓 시간 제한'
wl_make_db "$TITLE" 'C++Builder' 'int fd;'

# within_usable <what>: the window, title bar included, lies in the
# workspace's usable area (below the panel, inside the screen).
within_usable() {
  local ax ay aw ah
  read -r ax ay aw ah <<<"$(workspace_rect)"
  sway_window || { fail "$1: no window"; return; }
  if [ "$WY" -ge "$ay" ] && [ "$WX" -ge "$ax" ] && [ $((WX + WW)) -le $((ax + aw)) ] &&
    [ $((WY + WH)) -le $((ay + ah)) ]; then
    pass "$1: the window ${WW}x${WH}+${WX}+${WY} lies in the usable area ${aw}x${ah}+${ax}+${ay}"
  else
    fail "$1: the window ${WW}x${WH}+${WX}+${WY} leaves the usable area ${aw}x${ah}+${ax}+${ay}"
  fi
}

wl_start_bus
wl_start_sway 1.5

# --- a notification area that comes after the program ---------------------------

wl_start_program "$PROG_DIR"
wait_until 20 sway_window || fatal "no window of the program in sway's tree"
wl_start_panel
if wait_until 10 tray_item_registered; then
  pass "the notification area that came later has the tray item $ITEM"
else
  fail "no tray item in the notification area that came after the program"
fi
wl_stop_program
if grep -E "QPlatformNativeInterface|No such signal|QSystemTrayIcon" "$WORK/logs/scrivel.log"; then
  fail "Qt warned while there was no notification area"
else
  pass "no warning from Qt while there was no notification area"
fi

# --- 1280 x 720: a start from the program's folder ------------------------------

wl_start_program "$PROG_DIR"
wait_until 20 sway_window || fatal "no window of the program in sway's tree"
sleep 0.5 # drawn
within_usable "1280x720"
sway_shot 1280x720 && pass "screenshot ${TEST_NAME}-1280x720.png"
if wait_until 10 tray_item_registered; then
  pass "the tray item $ITEM is registered"
else
  fatal "no tray item of the program among: $(as_user gdbus call --session --dest org.kde.StatusNotifierWatcher \
    --object-path /StatusNotifierWatcher --method org.freedesktop.DBus.Properties.Get \
    org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems 2>&1)"
fi
shown_title() { [ "$(atspi text '제목 Title')" = "$TITLE" ]; }
if wait_until 10 shown_title; then
  pass "the editor shows the first record"
else
  fail "the editor's title is \"$(atspi text '제목 Title')\", not the first record's"
fi
as_user swaymsg '[app_id="scrivel"] kill' >/dev/null
if wait_until 10 sway_window_gone && app_running; then
  pass "a close request hides the window; the program goes on"
else
  fail "after a close request: window $(sway_window && echo shown || echo gone), program $(app_running && echo runs || echo ended)"
fi
activate_item() {
  as_user gdbus call --session --dest "${ITEM%%/*}" --object-path "/${ITEM#*/}" \
    --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null 2>&1
}
activate_item
if wait_until 10 sway_window; then
  pass "the tray item's Activate shows the window again"
else
  fail "the tray item's Activate did not show the window"
fi
wl_stop_program

# --- 1280 x 720: an automatic start (from another folder) ----------------------

wl_start_program
wait_until 10 tray_item_registered || fatal "no tray item after an automatic start"
# The window is shown, then hidden within about a second after sway
# activates it (the showing may be too short to be seen here).
wait_until 5 sway_window
if wait_until 10 sway_window_gone && app_running && { sleep 2; sway_window_gone; }; then
  pass "the automatic start hides the window into the tray"
else
  fail "the window of an automatic start stays shown"
fi
activate_item
if wait_until 10 sway_window; then
  pass "the tray item's Activate shows the hidden window"
else
  fail "the tray item's Activate did not show the hidden window"
fi
wl_stop_program

# --- 960 x 540: a start from the program's folder ------------------------------

as_user swaymsg output HEADLESS-1 scale 2 >/dev/null
small() { [ "$(workspace_rect)" = "0 34 960 506" ]; }
wait_until 10 small || fatal "the output did not become 960x540: $(workspace_rect)"
wl_start_program "$PROG_DIR"
wait_until 20 sway_window || fatal "no window of the program at 960x540"
sleep 0.5
within_usable "960x540"
sway_shot 960x540 && pass "screenshot ${TEST_NAME}-960x540.png"
wl_stop_program

xs_finish
