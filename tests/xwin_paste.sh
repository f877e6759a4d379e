#!/usr/bin/env bash
# Enter in the quick search pastes into the window the user came from, in a
# real X session of its own (tests/xsession.sh) with a D-Bus session bus of
# the test's own. The test build of the program runs throughout.
#
#   bash xwin_paste.sh <path-to-Scrivel> <artifact-folder> <path-to-test-build>
#
#   - an xterm running `cat > FILE` has the focus; Ctrl+Alt+K, a word,
#     Enter: the note (Korean, several lines, a tab) arrives exactly once
#     (xterm pastes the primary selection with Shift+Insert);
#   - a GTK text field has the focus: the same note arrives through the
#     clipboard and Ctrl+V; Shift+Enter pastes the title;
#   - a note with placeholders: the form, values typed (Korean through
#     fcitx5 with fcitx5-hangul, as tests/xhangul.sh runs it; a syllable
#     still composing when Tab moves on), Enter: the filled note arrives in
#     the terminal;
#   - with QuickEnter=copy in Scrivel.ini, Enter only copies.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"
source "$(dirname "${BASH_SOURCE[0]}")/xhangul.sh"
xs_init "$@"
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for tool in dbus-daemon xterm xclip /usr/bin/python3 fcitx5 fcitx5-remote; do
  command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is not installed (scripts/install-deps.sh installs it)"; exit 1; }
done
/usr/bin/python3 -c 'import gi; gi.require_version("Gtk", "3.0"); from gi.repository import Gtk' 2>/dev/null ||
  { echo "FAIL: GTK 3 for Python is not installed (scripts/install-deps.sh installs it)"; exit 1; }
cp "${TEST_EXE:?the test build of the program is needed}" "$PROG" || fatal "cannot copy the test build"
export SCRIVEL_TEST_MESSAGE_LOG="$WORK/messages.txt"

POPUP_RE='^스크리벨 빠른 찾기$'
BUS_PID= TERM_PID= FIELD_PID=
xp_cleanup() {
  local pid
  for pid in "$TERM_PID" "$FIELD_PID" "$IM_PID" "$BUS_PID"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
  done
  xs_cleanup
}
trap xp_cleanup EXIT

# The notes as stored (CR LF), and as they arrive in a terminal running cat
# (LF, the last line ended by the test's own Return).
sqlite3 "$DB" "CREATE TABLE info(rec INTEGER PRIMARY KEY AUTOINCREMENT, lang TEXT, platform TEXT, title TEXT,
  summary TEXT, regday TEXT, URL TEXT, note TEXT);
  INSERT INTO info(lang, platform, title, summary, regday, note) VALUES
   ('기타', 'Linux', 'pastenote 제목', '', '2024-01-01 10:00:00',
    '첫 줄 한글' || char(13,10) || 'second' || char(9) || 'tabbed' || char(13,10) || 'end'),
   ('기타', 'Linux', 'formnote', '', '2024-01-02 10:00:00', 'ssh {{user}}@{{host:localhost}} # {{user}}');" ||
  fatal "cannot create the collection"
NOTE=$'첫 줄 한글\nsecond\ttabbed\nend'
printf '[Control]\r\nAutoStart=0\r\nQuickKey=Ctrl+Alt+K\r\n' >"$PROG_DIR/Scrivel.ini"

xs_start_session

xs_start_bus
# The program types through fcitx5; the other windows need no input method.
xh_start_fcitx5
unset GTK_IM_MODULE XMODIFIERS
# Latin letters for the words; Hangul is switched on in the form.
latin() { fcitx5-remote -c; [ "$(fcitx5-remote)" = 1 ]; }
hangul() { fcitx5-remote -o; [ "$(fcitx5-remote)" = 2 ]; }

xs_start_program "$PROG_DIR"
close_request
wait_until 5 is_unmapped "$WIN" || fail "the main window did not hide into the tray"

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

# activate WINDOW: gives it the focus, as a click would.
activate() {
  xdotool windowactivate --sync "$1" >/dev/null 2>&1
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]
}
# summon WORD: the global key from the focused window, then the word.
summon() {
  xdotool key --clearmodifiers ctrl+alt+k
  wait_until 10 popup_shown || { fail "no popup after Ctrl+Alt+K"; return 1; }
  wait_until 5 popup_focused || { fail "the popup has no focus"; return 1; }
  sleep 0.3
  wait_until 3 latin || fail "fcitx5 does not leave Hangul"
  xdotool type --delay 40 "$1"
  sleep 1.2 # the typing pause, the search and the preview
}
# has FILE TEXT: FILE holds exactly TEXT.
has() { [ -f "$1" ] && [ "$(cat "$1"; echo x)" = "$2"x ]; }
shown() { od -An -c "$1" 2>/dev/null | tr -s ' ' | head -c 400; }

# --- a terminal -----------------------------------------------------------------

OUT="$WORK/terminal.txt"
: >"$OUT"
LC_ALL=C.UTF-8 xterm -u8 -title 'paste terminal' -geometry 80x12+0+0 -e /bin/sh -c "exec cat >'$OUT'" \
  >"$WORK/xterm.log" 2>&1 &
TERM_PID=$!
TERMWIN=
terminal_up() { TERMWIN=$(xdotool search --name '^paste terminal$' 2>/dev/null | head -n 1); [ -n "$TERMWIN" ]; }
wait_until 10 terminal_up || fatal "the xterm did not start"
wait_until 5 activate "$TERMWIN" || fatal "the xterm has no focus"

summon pastenote
xdotool key Return
wait_until 5 popup_hidden || fail "the popup stays after Enter"
# cat has every line but the last, which waits for its line end.
if wait_until 5 has "$OUT" $'첫 줄 한글\nsecond\ttabbed\n'; then
  pass "Enter pasted the note into the xterm (Shift+Insert, the primary selection)"
else
  fail "the terminal got: $(shown "$OUT")"
fi
if [ "$(xdotool getactivewindow 2>/dev/null)" = "$TERMWIN" ]; then pass "the xterm has the focus again"; else fail "the focus is on $(xdotool getactivewindow)"; fi
xdotool key Return
sleep 1
if has "$OUT" "$NOTE"$'\n'; then pass "the note arrived exactly once, Korean, lines and tab intact"; else fail "the terminal got: $(shown "$OUT")"; fi

# A note with placeholders: the form, values, Enter.
summon formnote
xdotool key Return
sleep 0.5
if popup_shown; then pass "a note with placeholders shows the form"; else fail "the popup went away without the form"; fi
wait_until 3 hangul || fail "fcitx5 does not switch to Hangul"
# 한 + 글, the last syllable still composing when Tab moves on.
xdotool key --delay 60 g k s r m f
xdotool key Tab
wait_until 3 latin || fail "fcitx5 does not leave Hangul"
xdotool type --delay 40 'db1'
xdotool key Return
wait_until 5 popup_hidden || fail "the popup stays after Enter in the form"
sleep 1
xdotool key Return
if wait_until 5 has "$OUT" "$NOTE"$'\n'"ssh 한글@db1 # 한글"$'\n'; then
  pass "the filled note arrived in the terminal"
else
  fail "the terminal got: $(shown "$OUT")"
fi

# --- a GTK text field -----------------------------------------------------------

FIELD_OUT="$WORK/field.txt"
/usr/bin/python3 "$HERE/xpaste_field.py" "$FIELD_OUT" >"$WORK/field.log" 2>&1 &
FIELD_PID=$!
FIELDWIN=
field_up() { FIELDWIN=$(xdotool search --name '^paste target$' 2>/dev/null | head -n 1); [ -n "$FIELDWIN" ]; }
wait_until 10 field_up || fatal "the GTK field did not start"
wait_until 5 activate "$FIELDWIN" || fatal "the GTK field has no focus"
summon pastenote
xdotool key Return
if wait_until 5 has "$FIELD_OUT" "$NOTE"; then pass "Enter pasted the note into a GTK field (Ctrl+V)"; else fail "the field got: $(shown "$FIELD_OUT")"; fi
summon pastenote
xdotool key shift+Return
if wait_until 5 has "$FIELD_OUT" "$NOTE"'pastenote 제목'; then pass "Shift+Enter pasted the title"; else fail "the field got: $(shown "$FIELD_OUT")"; fi

# --- QuickEnter=copy ------------------------------------------------------------

printf '[Control]\r\nAutoStart=0\r\nQuickKey=Ctrl+Alt+K\r\nQuickEnter=copy\r\n' >"$PROG_DIR/Scrivel.ini"
echo before | xclip -selection clipboard
summon pastenote
xdotool key Return
wait_until 5 popup_hidden || fail "the popup stays after Enter"
sleep 1.5
if has "$FIELD_OUT" "$NOTE"'pastenote 제목'; then pass "with QuickEnter=copy nothing is pasted"; else fail "the field got: $(shown "$FIELD_OUT")"; fi
if [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$NOTE" ]; then pass "with QuickEnter=copy the note is on the clipboard"; else fail "clipboard: $(xclip -o -selection clipboard | od -c | head -3)"; fi

if [ -s "$WORK/messages.txt" ]; then fail "message boxes: $(cat "$WORK/messages.txt")"; fi
import -window root "$ARTIFACTS/$TEST_NAME-end.png" 2>/dev/null
xs_finish
