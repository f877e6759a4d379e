#!/usr/bin/env bash
# The quick search in a real X session of its own (tests/xsession.sh), with
# a D-Bus session bus of the test's own. The test build of the program
# (Scrivel_test, which logs its message boxes) runs throughout.
#
#   bash xwin_quick.sh <path-to-Scrivel> <artifact-folder> <path-to-test-build>
#
#   - with QuickKey=Ctrl+Alt+K in Scrivel.ini, the key pressed while another
#     X client has the focus shows "스크리벨 빠른 찾기" with the focus;
#   - a typed word finds its record; Enter puts its note on the clipboard
#     with LF line ends and hides the popup;
#   - the program owns io.github.scrivel.Scrivel: QuickSearch shows the
#     popup, ShowRecord of a missing record fails, ShowWindow shows the
#     main window;
#   - a key that another client grabbed is refused at the options dialog's
#     Ok with "다른 프로그램이 이미 쓰고 있는 단축키입니다.".
set -u
source "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"
xs_init "$@"
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for tool in dbus-daemon gdbus xclip xmessage /usr/bin/python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is not installed (scripts/install-deps.sh installs it)"; exit 1; }
done
cp "${TEST_EXE:?the test build of the program is needed}" "$PROG" || fatal "cannot copy the test build"
export SCRIVEL_TEST_MESSAGE_LOG="$WORK/messages.txt"

POPUP_RE='^스크리벨 빠른 찾기$'
BUS_PID= OTHER_PID= GRAB_PID=
xq_cleanup() {
  local pid
  for pid in "$GRAB_PID" "$OTHER_PID" "$BUS_PID"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
  done
  xs_cleanup
}
trap xq_cleanup EXIT

sqlite3 "$DB" "CREATE TABLE info(rec INTEGER PRIMARY KEY AUTOINCREMENT, lang TEXT, platform TEXT, title TEXT,
  summary TEXT, regday TEXT, URL TEXT, note TEXT);
  INSERT INTO info(lang, platform, title, summary, regday, note) VALUES
   ('Java', 'Linux', 'thread pool', 'executor', '2024-01-01 10:00:00', 'pool' || char(13,10) || 'note'),
   ('C#', 'WEB', 'socket timeout', 'net', '2024-01-02 10:00:00', 'int a;' || char(13,10) || 'int b;');" ||
  fatal "cannot create the collection"
printf '[Control]\r\nAutoStart=0\r\nQuickKey=Ctrl+Alt+K\r\n' >"$PROG_DIR/Scrivel.ini"

xs_start_session

xs_start_bus

xs_start_program "$PROG_DIR"
call() {
  gdbus call --session --dest io.github.scrivel.Scrivel --object-path /io/github/scrivel/Scrivel \
    --method "io.github.scrivel.Scrivel.$1" "${@:2}"
}
name_owned() { gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.NameHasOwner io.github.scrivel.Scrivel 2>/dev/null | grep -q true; }
wait_until 10 name_owned && pass "the program owns io.github.scrivel.Scrivel" || fatal "io.github.scrivel.Scrivel has no owner"

POPUP=
popup_shown() {
  local w
  for w in $(xdotool search --name "$POPUP_RE" 2>/dev/null); do
    if is_viewable "$w"; then
      POPUP=$w
      return 0
    fi
  done
  return 1
}
popup_hidden() { [ -z "$POPUP" ] || ! is_viewable "$POPUP"; }
popup_focused() { [ -n "$POPUP" ] && [ "$(xdotool getwindowfocus 2>/dev/null)" = "$POPUP" ]; }

# --- the key, pressed in another program ---------------------------------------

xmessage -geometry 300x80+0+0 'another window' >"$WORK/xmessage.log" 2>&1 &
OTHER_PID=$!
other_focused() {
  local w
  for w in $(xdotool search --class xmessage 2>/dev/null); do
    xdotool windowactivate --sync "$w" >/dev/null 2>&1
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$w" ] && return 0
  done
  return 1
}
wait_until 10 other_focused || fatal "the other X client did not get the focus"
START=$(date +%s%N)
xdotool key --clearmodifiers ctrl+alt+k
if wait_until 10 popup_shown; then
  pass "Ctrl+Alt+K in another program shows the popup ($(( ($(date +%s%N) - START) / 1000000 )) ms)"
else
  fatal "no popup after Ctrl+Alt+K"
fi
if wait_until 5 popup_focused; then pass "the popup has the keyboard focus"; else fail "the focus is on $(xdotool getwindowfocus)"; fi
geometry "$POPUP" && echo "INFO: popup at $GX,$GY ${GW}x${GH}"
sleep 0.3
xdotool type --delay 40 'socket'
sleep 1
import -window root "$ARTIFACTS/quick-popup.png" 2>/dev/null
xdotool key Return
if wait_until 5 popup_hidden; then pass "Enter hides the popup"; else fail "the popup stays after Enter"; fi
CLIP=$(xclip -o -selection clipboard 2>/dev/null | od -An -c | tr -s ' ')
if [ "$CLIP" = "$(printf 'int a;\nint b;' | od -An -c | tr -s ' ')" ]; then
  pass "Enter put the note on the clipboard with LF line ends"
else
  fail "clipboard: $CLIP"
fi

# With Num Lock on, the same key still summons it; Esc hides it.
xdotool key Num_Lock
wait_until 10 other_focused || fail "the other X client did not get the focus back"
xdotool key --clearmodifiers ctrl+alt+k
if wait_until 10 popup_shown; then pass "with Num Lock on, Ctrl+Alt+K shows the popup"; else fail "no popup with Num Lock on"; fi
xdotool key Escape
wait_until 5 popup_hidden || fail "Esc did not hide the popup"
xdotool key Num_Lock

# --- the D-Bus interface -------------------------------------------------------

if call QuickSearch 'pool' >"$WORK/call.log" 2>&1 && wait_until 5 popup_shown; then
  pass "QuickSearch shows the popup"
else
  fail "QuickSearch: $(cat "$WORK/call.log")"
fi
xdotool key Escape
wait_until 5 popup_hidden || fail "Esc did not hide the popup"
if call ShowRecord 999 >"$WORK/call.log" 2>&1; then
  fail "ShowRecord of a missing record succeeded"
elif grep -q 'io.github.scrivel.Scrivel.Error.NoSuchRecord' "$WORK/call.log"; then
  pass "ShowRecord of a missing record fails with NoSuchRecord"
else
  fail "ShowRecord 999: $(cat "$WORK/call.log")"
fi
# A close request hides the window into the tray.
close_request
wait_until 5 is_unmapped "$WIN" || fail "the window did not hide on a close request"
if call ShowWindow >"$WORK/call.log" 2>&1 && wait_until 5 is_viewable "$WIN"; then
  pass "ShowWindow shows the main window"
else
  fail "ShowWindow: $(cat "$WORK/call.log")"
fi
if call ShowRecord 2 >"$WORK/call.log" 2>&1; then pass "ShowRecord 2 answers"; else fail "ShowRecord 2: $(cat "$WORK/call.log")"; fi

# --- a key another program holds -----------------------------------------------

xdotool windowactivate --sync "$WIN" >/dev/null 2>&1
wait_until 3 window_focused || fail "the main window has no focus"
geometry "$WIN" || fatal "no geometry of the main window"
WX=$GX WY=$GY WW=$GW
OPTIONS=
options_shown() { OPTIONS=$(xdotool search --onlyvisible --name '^옵션\.\.\.$' 2>/dev/null | head -n 1); [ -n "$OPTIONS" ]; }
# "옵션" is the middle of the three buttons at the right end of the top band.
xdotool mousemove $(( WX + WW - 8 - 89 - 4 - 44 )) $(( WY + 24 )) click 1
wait_until 5 options_shown || fatal "the options dialog did not open"
geometry "$OPTIONS"
OX=$GX OY=$GY
# The key field: the bottom row, right of its caption.
xdotool mousemove $(( OX + 250 )) $(( OY + 343 )) click 1
sleep 0.3
xdotool key --clearmodifiers ctrl+alt+j
sleep 1.5 # the field ends its recording after a second
/usr/bin/python3 "$HERE/xkeygrab.py" 0x6a 12 >"$WORK/grab.log" 2>&1 &
GRAB_PID=$!
wait_until 5 grep -q grabbed "$WORK/grab.log" || fatal "the other client did not grab Ctrl+Alt+J"
import -window root "$ARTIFACTS/quick-options.png" 2>/dev/null
# Ok: left of Cancel, in the row above the key's row.
xdotool mousemove $(( OX + 532 - 8 - 89 - 8 - 44 )) $(( OY + 298 + 12 )) click 1
held_message() { grep -qF '다른 프로그램이 이미 쓰고 있는 단축키입니다.' "$WORK/messages.txt" 2>/dev/null; }
if wait_until 5 held_message; then
  pass "Ok with a key another client holds says so"
else
  fail "message log: $(cat "$WORK/messages.txt" 2>/dev/null)"
fi
if is_viewable "$OPTIONS"; then pass "the dialog stays open"; else fail "the dialog closed"; fi
if grep -q 'QuickKey=Ctrl+Alt+K' "$PROG_DIR/Scrivel.ini" && ! grep -q 'Ctrl+Alt+J' "$PROG_DIR/Scrivel.ini"; then
  pass "Scrivel.ini keeps the old key"
else
  fail "Scrivel.ini: $(cat "$PROG_DIR/Scrivel.ini")"
fi

xs_finish
