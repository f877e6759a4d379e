#!/usr/bin/env bash
# The built program on a common laptop screen of 1366 x 768, in a real X
# session of its own (tests/xsession.sh), started from its own folder:
#   - the main window's whole frame (title bar to bottom border) lies on the
#     screen, and the window can still be resized, even though the window
#     manager gives the new window no focus (as openbox may do on a busy
#     machine): the fit may not wait for the window to become active;
#   - the help window's whole frame lies on the screen as well.
#
#   bash xwin_fit.sh <path-to-Scrivel> <artifact-folder>
set -u
source "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"
xs_init "$@"
XS_SCREEN=1366x768
SCREEN_W=1366 SCREEN_H=768

# Sets FX FY FW FH to the outer frame of a window, from the client's
# geometry and the frame extents the window manager announces.
frame_geometry() {
  local ext
  geometry "$1" || return 1
  ext=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
  [ -n "$ext" ] || return 1
  local l r t b
  IFS=, read -r l r t b <<<"$ext"
  FX=$((GX - l)) FY=$((GY - t)) FW=$((GW + l + r)) FH=$((GH + t + b))
}
on_screen() {
  frame_geometry "$1" || return 1
  [ "$FX" -ge 0 ] && [ "$FY" -ge 0 ] && [ $((FX + FW)) -le "$SCREEN_W" ] && [ $((FY + FH)) -le "$SCREEN_H" ]
}
# The frame, once placed, stays where it is for a second.
settled_on_screen() {
  on_screen "$1" || return 1
  local before="$FX $FY $FW $FH"
  sleep 1
  on_screen "$1" && [ "$before" = "$FX $FY $FW $FH" ]
}
resizable() {
  local hints min max
  hints=$(xprop -id "$1" WM_NORMAL_HINTS 2>/dev/null)
  min=$(sed -n 's/.*minimum size: *//p' <<<"$hints")
  max=$(sed -n 's/.*maximum size: *//p' <<<"$hints")
  [ -z "$max" ] || [ "$min" != "$max" ]
}

# openbox reads its settings from the session's own home: new windows get no
# focus.
mkdir -p "$XDG_CONFIG_HOME/openbox"
sed 's#<focusNew>yes</focusNew>#<focusNew>no</focusNew>#' /etc/xdg/openbox/rc.xml >"$XDG_CONFIG_HOME/openbox/rc.xml"
grep -q '<focusNew>no</focusNew>' "$XDG_CONFIG_HOME/openbox/rc.xml" || fatal "cannot turn off openbox's focusNew"

xs_start_session
xs_start_program "$PROG_DIR"

if wait_until 30 settled_on_screen "$WIN"; then
  pass "the main window's frame ${FW}x${FH}+${FX}+${FY} lies on the ${XS_SCREEN} screen"
else
  frame_geometry "$WIN"
  fail "the main window's frame ${FW:-?}x${FH:-?}+${FX:-?}+${FY:-?} leaves the ${XS_SCREEN} screen"
fi
import -window root "$ARTIFACTS/${TEST_NAME}-main.png" 2>/dev/null
if resizable "$WIN"; then
  pass "the main window can still be resized"
else
  fail "the main window has become fixed in size"
fi

# "도움말" is the rightmost button of the top band.
geometry "$WIN" || fatal "the main window is gone"
xdotool mousemove --window "$WIN" $((GW - 55)) 24 click 1
HELP=
help_shown() {
  local w
  for w in $(xdotool search --name '^ Help $' 2>/dev/null); do
    if is_viewable "$w"; then
      HELP=$w
      return 0
    fi
  done
  return 1
}
wait_until 10 help_shown || fatal "the help window did not open"
if wait_until 10 settled_on_screen "$HELP"; then
  pass "the help window's frame ${FW}x${FH}+${FX}+${FY} lies on the ${XS_SCREEN} screen"
else
  frame_geometry "$HELP"
  fail "the help window's frame ${FW:-?}x${FH:-?}+${FX:-?}+${FY:-?} leaves the ${XS_SCREEN} screen"
fi
import -window root "$ARTIFACTS/${TEST_NAME}-help.png" 2>/dev/null

xs_finish
