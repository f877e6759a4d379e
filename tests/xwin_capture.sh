#!/usr/bin/env bash
# The capture key in a real X session of its own (tests/xsession.sh), with a
# D-Bus session bus of the test's own and the accessibility bus to read the
# editor's fields. The test build of the program (Scrivel_test, which logs
# its message boxes and answers each with its default button) runs
# throughout.
#
#   bash xwin_capture.sh <path-to-Scrivel> <artifact-folder> <path-to-test-build> <path-to-scrivel-cli>
#
#   - Debian's chromium shows a local page; a code block selected with the
#     mouse and copied with Ctrl+C, then CaptureKey=Ctrl+Alt+J: the editor
#     holds the code, its first line as title, the page's file:// address
#     and the code's language class; 등록 stores exactly that;
#   - a line selected in an xterm, then the key: the selection is the note;
#   - scrivel-cli capture with --text/--title/--url, --clipboard and
#     --selection, and gdbus's Capture: the editor holds what they say (over
#     unsaved changes the question is asked, answered 예 by the test build);
#     nothing to capture and both sources at once fail;
#   - with no program running, scrivel-cli capture exits 1.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/xsession.sh"
CLI=${4:?usage: $0 <Scrivel> <artifacts> <test build> <scrivel-cli>}
xs_init "$@"
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ATSPI="$HERE/xhangul_atspi.py"
for tool in dbus-daemon gdbus xclip xterm chromium /usr/bin/python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "FAIL: $tool is not installed (scripts/install-deps.sh --test installs it)"; exit 1; }
done
cp "${TEST_EXE:?the test build of the program is needed}" "$PROG" || fatal "cannot copy the test build"
export SCRIVEL_TEST_MESSAGE_LOG="$WORK/messages.txt"
T0=$(date +%s%N)

BUS_PID= CHROME_PID= XTERM_PID=
xc_cleanup() {
  local pid
  for pid in "$CHROME_PID" "$XTERM_PID" "$BUS_PID"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
  done
  xs_cleanup
}
trap xc_cleanup EXIT

sqlite3 "$DB" "CREATE TABLE info(rec INTEGER PRIMARY KEY AUTOINCREMENT, lang TEXT, platform TEXT, title TEXT,
  summary TEXT, regday TEXT, URL TEXT, note TEXT);" || fatal "cannot create the collection"
# The default classes: C++Builder (1) and Linux (5); the page's code is Java.
printf '[Control]\r\nAutoStart=0\r\nCaptureKey=Ctrl+Alt+J\r\n[Data]\r\niLang=1\r\niPlatform=5\r\n' \
  >"$PROG_DIR/Scrivel.ini"

# A page with a paragraph and a code block at known places (the browser
# fills the screen, without its own bars).
PAGE="$WORK/page.html"
cat >"$PAGE" <<'HTML'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Capture page</title>
<style>body{margin:0;padding:20px;font:20px/30px monospace} p{margin:0 0 50px 0} pre{margin:0;font:20px/30px monospace}</style></head>
<body><p>A paragraph before the code.</p>
<pre><code class="language-java">public class Hello {
    int x = 1;
}</code></pre>
</body></html>
HTML
PAGE_URL="file://$PAGE"
CODE_NOTE=$(printf 'public class Hello {\r\n    int x = 1;\r\n}')

XS_SCREEN=1280x1024 xs_start_session

xs_start_bus
# The editor's fields are read over the accessibility bus.
export QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=1

xs_start_program "$PROG_DIR"
name_owned() { gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.NameHasOwner io.github.scrivel.Scrivel 2>/dev/null | grep -q true; }
wait_until 10 name_owned || fatal "io.github.scrivel.Scrivel has no owner"

atspi() { timeout 10 /usr/bin/python3 "$ATSPI" "$APP_PID" "$@" 2>/dev/null; }
# wait_for SECONDS COMMAND...: like wait_until, but counts time, for
# commands that take a while themselves.
wait_for() {
  local end=$(($(date +%s%N) / 1000000 + $1 * 1000))
  shift
  until "$@"; do
    [ $(($(date +%s%N) / 1000000)) -ge "$end" ] && return 1
    sleep 0.1
  done
}
field() { atspi text "$1"; }
controls_known() { atspi where '제목 Title' >/dev/null; }
wait_for 30 controls_known || fatal "the program's controls cannot be read over the accessibility bus"
# Into the tray, as it waits while the user browses.
close_request
wait_until 5 is_unmapped "$WIN" || fatal "the window did not hide on a close request"
T_SESSION=$(date +%s%N)

# Every field of the editor as one line: note|title|URL (the note's line
# ends as the editor stores them).
EDITOR=
editor_is() {
  local note title url
  note=$(field '내용 편집기' | tr -d '\r') && title=$(field '제목 Title') && url=$(field '출처/URL') || return 1
  EDITOR="$note|$title|$url"
  [ "$EDITOR" = "$1" ]
}
# The note without its CRs, as editor_is compares it (the stored bytes are
# compared with the database's).
lf() { printf '%s' "$1" | tr -d '\r'; }

# --- a copy from Chromium ------------------------------------------------------

# The browser stays off the session bus, and with it off the accessibility
# bus the program's fields are read on.
DBUS_SESSION_BUS_ADDRESS=disabled: chromium --no-sandbox --disable-gpu --no-first-run --disable-background-networking --disable-component-update \
  --disable-sync --disable-features=Translate --password-store=basic --user-data-dir="$WORK/chromium" \
  --kiosk "$PAGE_URL" >"$WORK/chromium.log" 2>&1 &
CHROME_PID=$!
page_shown() { xdotool search --onlyvisible --name '^Capture page' >/dev/null 2>&1; }
wait_until 60 page_shown || fatal "chromium did not show the page"
T_CHROME=$(date +%s%N)
pass "chromium shows the page ($(( (T_CHROME - T_SESSION) / 1000000 )) ms)"
sleep 1
# From before the block's first character to past the end of its last line.
select_code() {
  xdotool mousemove 21 115 && sleep 0.2 && xdotool mousedown 1 && sleep 0.2 &&
    xdotool mousemove 300 150 && sleep 0.1 && xdotool mousemove 600 175 && sleep 0.2 && xdotool mouseup 1
}
copied() { xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -qx 'chromium/x-source-url'; }
for try in 1 2 3; do
  select_code
  sleep 0.3
  xdotool key --clearmodifiers ctrl+c
  wait_until 5 copied && break
done
copied || fatal "no copy from chromium: $(xclip -o -selection clipboard -t TARGETS 2>&1 | tr '\n' ' ')"
echo "INFO: chromium's clipboard types: $(xclip -o -selection clipboard -t TARGETS | tr '\n' ' ')"
[ "$(xclip -o -selection clipboard -t chromium/x-source-url)" = "$PAGE_URL" ] &&
  xclip -o -selection clipboard -t text/html | grep -q 'class="language-java"' &&
  pass "chromium put the page's address and the code's class beside the text" ||
  fail "chromium's copy: $(xclip -o -selection clipboard -t chromium/x-source-url) / $(xclip -o -selection clipboard -t text/html)"

xdotool key --clearmodifiers ctrl+alt+j
wait_until 10 is_viewable "$WIN" && pass "the capture key shows the main window" || fatal "no window after the capture key"
if wait_for 10 editor_is "$(lf "$CODE_NOTE")|public class Hello {|$PAGE_URL"; then
  pass "the editor holds the code, its first line and the page's address"
else
  fail "the editor holds: $EDITOR"
fi
import -window root "$ARTIFACTS/${TEST_NAME}-captured.png" 2>/dev/null
[ "$(sqlite3 "$DB" 'SELECT count(*) FROM info')" = 0 ] && pass "nothing is stored before 등록" || fail "stored before 등록"
xy=$(atspi where '등록') && xdotool mousemove ${xy% *} ${xy#* } click 1 || fail "등록 cannot be found"
stored() { [ "$(sqlite3 "$DB" 'SELECT count(*) FROM info')" = 1 ]; }
wait_until 10 stored || fatal "등록 stored nothing"
ROW=$(sqlite3 -separator '|' "$DB" "SELECT lang, platform, title, summary IS NULL, URL, hex(note) FROM info")
WANT="Java|Linux|public class Hello {|1|$PAGE_URL|$(printf '%s' "$CODE_NOTE" | od -An -tx1 | tr -d ' \n' | tr a-f A-F)"
[ "$ROW" = "$WANT" ] && pass "등록 stored the code, title, address, Java and the default platform" ||
  fail "stored: $ROW (wanted $WANT)"

# --- a selection in an xterm ---------------------------------------------------

xterm -geometry 60x5+100+100 -fa Monospace -fs 12 -e sh -c 'printf "selected in a terminal\n"; exec sleep 600' \
  >"$WORK/xterm.log" 2>&1 &
XTERM_PID=$!
XTERM_WIN=
xterm_shown() { XTERM_WIN=$(xdotool search --onlyvisible --pid "$XTERM_PID" 2>/dev/null | head -n 1); [ -n "$XTERM_WIN" ]; }
wait_until 10 xterm_shown || fatal "xterm did not show"
sleep 0.5
geometry "$XTERM_WIN" || fatal "the xterm has no geometry"
primary_is_line() { [ "$(xclip -o -selection primary 2>/dev/null | tr -d '\n')" = 'selected in a terminal' ]; }
for try in 1 2 3; do
  # A triple click selects the first line.
  xdotool mousemove $((GX + 30)) $((GY + 10)) click --repeat 3 --delay 80 1
  wait_until 3 primary_is_line && break
done
primary_is_line || fatal "the xterm's selection: $(xclip -o -selection primary 2>&1)"
SELECTED=$(xclip -o -selection primary)
xdotool key --clearmodifiers ctrl+alt+j
if wait_for 10 editor_is "$SELECTED|selected in a terminal|"; then
  pass "a selection in an xterm, then the key: the selection is the note, no address"
else
  fail "after the xterm's selection the editor holds: $EDITOR"
fi

# --- from outside: scrivel-cli and D-Bus ---------------------------------------

: >"$WORK/messages.txt"
cli_case() { # name, expected editor, arguments...
  local name=$1 want=$2
  shift 2
  if "$CLI" capture "$@" >"$WORK/cli.log" 2>&1 && wait_for 10 editor_is "$want"; then
    pass "scrivel-cli capture $name"
  else
    fail "scrivel-cli capture $name: $(cat "$WORK/cli.log") / the editor holds: $EDITOR"
  fi
}
cli_case "--text --title --url" "given
text|T|https://example.org/t" --text "$(printf 'given\ntext')" --title T --url https://example.org/t
grep -q $'^question\t.*저장하지 않은 내용이 있습니다. 버리고 새 내용을 넣을까요?' "$WORK/messages.txt" &&
  pass "over the unsaved capture the question was asked" || fail "no question: $(cat "$WORK/messages.txt")"
cli_case "--text" "only text|only text|" --text "only text"
cli_case "--clipboard: the browser's copy" "$(lf "$CODE_NOTE")|public class Hello {|$PAGE_URL" --clipboard
cli_case "--selection: the xterm's line" "$SELECTED|selected in a terminal|" --selection
cli_case "--clipboard --title" "$(lf "$CODE_NOTE")|own title|$PAGE_URL" --clipboard --title 'own title'
if gdbus call --session --dest io.github.scrivel.Scrivel --object-path /io/github/scrivel/Scrivel \
  --method io.github.scrivel.Scrivel.Capture "{'text': <'bus text'>, 'url': <'https://example.org/bus'>}" \
  >"$WORK/call.log" 2>&1 && wait_for 10 editor_is "bus text|bus text|https://example.org/bus"; then
  pass "D-Bus Capture with text and url"
else
  fail "D-Bus Capture: $(cat "$WORK/call.log") / the editor holds: $EDITOR"
fi
if gdbus call --session --dest io.github.scrivel.Scrivel --object-path /io/github/scrivel/Scrivel \
  --method io.github.scrivel.Scrivel.Capture "{'source': <'elsewhere'>}" >"$WORK/call.log" 2>&1; then
  fail "an unknown source was taken"
else
  grep -q InvalidArgs "$WORK/call.log" && pass "an unknown source fails with InvalidArgs" || fail "$(cat "$WORK/call.log")"
fi
"$CLI" capture --text '' >"$WORK/cli.log" 2>&1
rc=$?
[ "$rc" = 1 ] && grep -q '선택하거나 복사한 글이 없습니다' "$WORK/cli.log" &&
  pass "nothing to capture: exit 1 with the message" || fail "empty text: exit $rc, $(cat "$WORK/cli.log")"
"$CLI" capture --clipboard --selection >"$WORK/cli.log" 2>&1
rc=$?
[ "$rc" = 2 ] && pass "--clipboard with --selection is bad usage" || fail "both sources: exit $rc, $(cat "$WORK/cli.log")"
[ "$(sqlite3 "$DB" 'SELECT count(*) FROM info')" = 1 ] && pass "no capture stored anything by itself" ||
  fail "captures stored records"

# --- nothing running -----------------------------------------------------------

kill "$APP_PID" 2>/dev/null
wait_until 10 app_ended || fatal "the program did not end"
"$CLI" capture --text x >"$WORK/cli.log" 2>&1
rc=$?
[ "$rc" = 1 ] && grep -q '스크리벨이 실행되어 있지 않습니다.' "$WORK/cli.log" &&
  pass "with no program running, scrivel-cli capture exits 1" || fail "no program: exit $rc, $(cat "$WORK/cli.log")"

echo "INFO: session $(( (T_SESSION - T0) / 1000000 )) ms, chromium start $(( (T_CHROME - T_SESSION) / 1000000 )) ms, all $(( ($(date +%s%N) - T0) / 1000000 )) ms"
xs_finish
