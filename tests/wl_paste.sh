#!/usr/bin/env bash
# Enter in the quick search pastes into the window the user came from under
# sway (tests/wlsession.sh), through the virtual keyboard (wtype).
#
#   bash wl_paste.sh <path-to-Scrivel> <artifact-folder>
#
#   - a foot terminal running `cat > FILE` has the focus; `scrivel-cli quick
#     WORD`, Enter: the note (Korean, several lines, a tab) arrives in the
#     terminal exactly once;
#   - a session with no way to send keys (no wtype): Enter copies only, the
#     popup stays and its status line says the note is on the clipboard;
#     the terminal's own paste key then brings the note.
#
# The seat holds a keyboard for the whole session (wl_hold_keyboard), as a
# real one would: without it keys sent by a short-lived wtype may reach a
# window before it listens to the keyboard, and be lost.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/wlsession.sh"
wl_init "$@"
for tool in sway foot wtype swaymsg; do
  command -v "$tool" >/dev/null 2>&1 || fatal "$tool is not installed (scripts/install-deps.sh installs it)"
done
CLI_EXE="$(dirname "$1")/scrivel-cli"
cp "$CLI_EXE" "$PROG_DIR/scrivel-cli" || fatal "cannot copy $CLI_EXE"

sqlite3 "$DB" "CREATE TABLE info(rec INTEGER PRIMARY KEY AUTOINCREMENT, lang TEXT, platform TEXT, title TEXT,
  summary TEXT, regday TEXT, URL TEXT, note TEXT);
  INSERT INTO info(lang, platform, title, summary, regday, URL, note) VALUES
   ('기타', 'Linux', 'pastenote', '', '2024-01-01 10:00:00', '',
    '첫 줄 한글' || char(13,10) || 'second' || char(9) || 'tabbed' || char(13,10) || 'end');" ||
  fatal "cannot create the collection"
printf '[Control]\r\nAutoStart=0\r\n' >"$PROG_DIR/Scrivel.ini"
[ -n "$WL_USER" ] && chown "$WL_USER:$WL_USER" "$DB" "$PROG_DIR/Scrivel.ini" "$PROG_DIR/scrivel-cli"
NOTE=$'첫 줄 한글\nsecond\ttabbed\nend'

wl_start_bus
wl_start_sway 1
wl_hold_keyboard
wl_start_panel

# cat appends, so that emptying the file between the cases starts it anew.
OUT="$WORK/logs/terminal.txt"
: >"$OUT"
chmod 666 "$OUT"
user_cmd
# The terminal's shell starts in the session's folder: the test's own folder
# may be one the session's user cannot enter.
"${USER_CMD[@]}" foot --working-directory="$WORK" --app-id pastefoot sh -c "exec cat >>'$OUT'" \
  >"$WORK/logs/foot.log" 2>&1 &
WL_PIDS+=($!)
node_of() { as_user swaymsg -t get_tree -r 2>/dev/null | jq -e ".. | objects | select(.app_id? == \"$1\")" >/dev/null; }
focused_app() { as_user swaymsg -t get_tree -r 2>/dev/null | jq -r '.. | objects | select(.focused? == true) | "\(.app_id // "-") \(.name)"' | head -n 1; }
foot_focused() { [ "$(focused_app | cut -d' ' -f1)" = pastefoot ]; }
focus_foot() { as_user swaymsg '[app_id="pastefoot"] focus' >/dev/null 2>&1; wait_until 3 foot_focused; }
wait_until 10 node_of pastefoot || fatal "foot did not start"
has() { [ -f "$1" ] && [ "$(cat "$1"; echo x)" = "$2"x ]; }
shown() { od -An -c "$1" 2>/dev/null | tr -s " " | head -c 1200; }
popup_focused() { [ "$(focused_app)" = "scrivel 스크리벨 빠른 찾기" ]; }

# start_program [PATH]: the program, with the session's PATH unless given.
start_program() {
  user_cmd
  "${USER_CMD[@]}" sh -c 'cd "$1" && PATH=${3:-$PATH} QT_QPA_PLATFORM=wayland exec "$2"' _ "$PROG_DIR" "$PROG" "${1:-}" \
    >>"$WORK/logs/scrivel.log" 2>&1 &
  APP_PID=$!
  bus_owned() { bus_has io.github.scrivel.Scrivel; }
  wait_until 20 bus_owned || fatal "the program does not own io.github.scrivel.Scrivel"
  # Into the tray, as it lives while the user works elsewhere.
  main_shown() { [ "$(focused_app)" = "scrivel 스크리벨 (개발정보 DB 구축) - Ver1.0 prerelease" ]; }
  wait_until 20 main_shown || fail "the main window did not show (focused: $(focused_app))"
  as_user swaymsg '[app_id="scrivel"] kill' >/dev/null 2>&1
  main_hidden() { ! node_of scrivel; }
  wait_until 5 main_hidden || fail "the main window did not go into the tray"
}
# quick WORD: the popup from the command line over the focused terminal.
quick() {
  focus_foot || { fail "foot has no focus"; return 1; }
  as_user "$PROG_DIR/scrivel-cli" quick "$1" >>"$WORK/logs/cli.log" 2>&1 || { fail "scrivel-cli quick failed"; return 1; }
  wait_until 10 popup_focused || { fail "the popup has no focus (focused: $(focused_app))"; return 1; }
  sleep 1.2 # the search and the preview
}

# --- through wtype ---------------------------------------------------------------

start_program
quick pastenote
as_user wtype -k Return
if wait_until 5 has "$OUT" $'첫 줄 한글\nsecond\ttabbed\n'; then
  pass "Enter pasted the note into foot through the virtual keyboard"
else
  fail "the terminal got: $(shown "$OUT")"
fi
if foot_focused; then pass "foot has the focus again"; else fail "the focus is on $(focused_app)"; fi
as_user wtype -k Return
sleep 1
if has "$OUT" "$NOTE"$'\n'; then pass "the note arrived exactly once, Korean, lines and tab intact"; else fail "the terminal got: $(shown "$OUT")"; fi
sway_shot wtype
wl_stop_program

# --- nothing to send keys with -----------------------------------------------------

: >"$OUT"
mkdir -p "$WORK/nopath"
start_program "$WORK/nopath"
quick pastenote
as_user wtype -k Return
sleep 1
status_said() { atspi dump | grep -q '클립보드에 복사했습니다'; }
if popup_focused && wait_until 5 status_said; then
  pass "without a way to paste the popup stays and its status line says the note is copied"
else
  fail "the popup: $(atspi dump | head -20)"
fi
sway_shot copy-only
if has "$OUT" ""; then pass "nothing was pasted"; else fail "the terminal got: $(shown "$OUT")"; fi
as_user wtype -k Escape
focus_foot || fail "foot did not get the focus back"
# foot's own paste of the clipboard.
as_user wtype -M ctrl -M shift -k v -m shift -m ctrl
as_user wtype -k Return
if wait_until 5 has "$OUT" "$NOTE"$'\n'; then pass "the note was on the clipboard"; else fail "the terminal got: $(shown "$OUT")"; fi

xs_finish
