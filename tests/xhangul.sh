# Shared part of the real-input-method tests (sourced by
# tests/xwin_hangul_*.sh after tests/xsession.sh, never run on its own): a
# D-Bus session bus of the test's own, one Hangul input method on it (fcitx5
# with fcitx5-hangul, or ibus with ibus-hangul; never both on one bus), and
# one table of typing cases run against a fresh copy of the program each.
#
# A case types real key presses (xdotool, 60 ms apart) into a field, breaks
# the composition off in some way and reads what the fields hold afterwards,
# over the accessibility bus or from the saved record.

BUS_PID= IM_PID= OTHER_PID=
KEY_DELAY=60
ATSPI="$(dirname "${BASH_SOURCE[0]}")/xhangul_atspi.py"

xh_cleanup() {
  local pid
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null
  for pid in "$OTHER_PID" "$IM_PID" "$BUS_PID"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null
  done
  sleep 0.2
  for pid in "$OTHER_PID" "$IM_PID" "$BUS_PID"; do
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  done
  xs_cleanup
}

xh_init() {
  xs_init "$@"
  local tool
  for tool in dbus-daemon dbus-send /usr/bin/python3 xmessage; do
    command -v "$tool" >/dev/null 2>&1 || {
      echo "FAIL: $tool is not installed (scripts/install-deps.sh installs it)"
      exit 1
    }
  done
  /usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null || {
    echo "FAIL: the accessibility bindings for Python are not installed (scripts/install-deps.sh installs them)"
    exit 1
  }
  trap xh_cleanup EXIT
}

# A session bus of the test's own, started after the X server so that the
# services it starts (the accessibility bus) know the display.
xh_start_bus() {
  xs_start_bus
  # The program's controls are read over the accessibility bus.
  export QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=1
  pass "a D-Bus session bus of the test's own"
}

bus_name_owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q 'boolean true'
}

# fcitx5 with its Hangul engine (두벌식), active from the start, in a
# configuration folder of its own.
xh_start_fcitx5() {
  local c="$XDG_CONFIG_HOME/fcitx5"
  mkdir -p "$c/conf"
  cat >"$c/profile" <<'EOF'
[Groups/0]
Name=Default
Default Layout=us
DefaultIM=hangul

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=hangul
Layout=

[GroupOrder]
0=Default
EOF
  cat >"$c/config" <<'EOF'
[Hotkey/TriggerKeys]
0=Control+space
1=Hangul

[Behavior]
ActiveByDefault=True
ShareInputState=All
PreeditEnabledByDefault=True
ShowInputMethodInformation=False
EOF
  cat >"$c/conf/hangul.conf" <<'EOF'
Keyboard=Dubeolsik
WordCommit=False
AutoReorder=True
EOF
  export QT_IM_MODULE=fcitx GTK_IM_MODULE=fcitx XMODIFIERS=@im=fcitx
  fcitx5 --disable=wayland,waylandim,notificationitem,kimpanel,spell,clipboard,emoji,quickphrase,unicode \
    >"$WORK/fcitx5.log" 2>&1 &
  IM_PID=$!
  # fcitx5-remote would start an fcitx5 of its own on a bus without one:
  # ask only once ours owns its name.
  wait_for 30 bus_name_owned org.fcitx.Fcitx5 || fatal "fcitx5 did not take its bus name"
  hangul_active() { [ "$(fcitx5-remote -n 2>/dev/null)" = hangul ]; }
  wait_for 30 hangul_active || fatal "fcitx5 has not made hangul its input method"
  pass "fcitx5 runs with hangul (두벌식) active"
}

# ibus with ibus-hangul in Hangul mode, its settings in a key file of the
# test's own. ibus-daemon ends with its parent: the parent waits for it.
xh_start_ibus() {
  export GSETTINGS_BACKEND=keyfile
  local s=org.freedesktop.ibus.engine.hangul
  gsettings set $s initial-input-mode "'hangul'" &&
    gsettings set $s disable-latin-mode true &&
    gsettings set $s off-keys "''" &&
    gsettings set $s hangul-keyboard "'2'" &&
    gsettings set org.freedesktop.ibus.general preload-engines "['hangul']" ||
    fatal "the ibus settings could not be written"
  export QT_IM_MODULE=ibus GTK_IM_MODULE=ibus XMODIFIERS=@im=ibus
  (
    ibus-daemon --panel=disable --emoji-extension=disable >"$WORK/ibus.log" 2>&1 &
    echo $! >"$WORK/ibus.pid"
    wait $!
  ) &
  wait_for 10 test -s "$WORK/ibus.pid" || fatal "ibus-daemon did not start"
  IM_PID=$(cat "$WORK/ibus.pid")
  ibus_up() { ibus address >/dev/null 2>&1; }
  wait_for 30 ibus_up || fatal "ibus-daemon does not answer"
  hangul_engine() { ibus engine hangul >/dev/null 2>&1 && [ "$(ibus engine 2>/dev/null)" = hangul ]; }
  wait_for 30 hangul_engine || fatal "ibus has not made hangul its engine"
  pass "ibus runs with ibus-hangul in Hangul mode"
}

# --- the program and its controls -------------------------------------------

# Two records to load and to find.
SEED_DB=
xh_make_seed() {
  SEED_DB="$WORK/seed.rdb"
  sqlite3 "$SEED_DB" <<'EOF' || fatal "cannot write the seed database"
CREATE TABLE info(rec INTEGER PRIMARY KEY AUTOINCREMENT, lang TEXT, platform TEXT,
  title TEXT, summary TEXT, regday TEXT, URL TEXT, note TEXT);
INSERT INTO info(lang, platform, title, summary, regday, URL, note)
  VALUES('', '', '제목 하나', '', '2024-01-02 03:04:05', '', '하나');
INSERT INTO info(lang, platform, title, summary, regday, URL, note)
  VALUES('', '', '제주', '', '2024-01-02 03:04:06', '', '둘');
EOF
}

atspi() { timeout 20 /usr/bin/python3 "$ATSPI" "$APP_PID" "$@" 2>/dev/null; }

# to_screen "X Y": sets X Y.
to_screen() {
  read -r X Y <<<"$1"
  [ -n "$X" ] && [ -n "$Y" ]
}
# where NAME: sets X Y to the centre of the control on the screen.
where() {
  local xy
  xy=$(atspi where "$1") || return 1
  to_screen "$xy"
}
# wait_for SECONDS COMMAND...: polls like wait_until (xsession.sh), but counts time, for
# commands that take a while themselves.
wait_for() {
  local end=$(($(date +%s%N) / 1000000 + $1 * 1000))
  shift
  until "$@"; do
    [ $(($(date +%s%N) / 1000000)) -ge "$end" ] && return 1
    sleep 0.1
  done
}
# field_text NAME: the control's text.
field_text() { atspi text "$1"; }

# A fresh program on the seed records, shown (started from its own folder),
# active, and readable over the accessibility bus.
xh_fresh_program() {
  if app_running; then
    kill "$APP_PID" 2>/dev/null
    wait_for 10 app_ended || kill -KILL "$APP_PID" 2>/dev/null
  fi
  rm -f "$WORK/app.pid" "$WORK/app.rc"
  cp "$SEED_DB" "$DB" || fatal "cannot copy the seed database"
  xs_start_program "$PROG_DIR"
  controls_known() { where '제목 Title'; }
  wait_for 30 controls_known || fatal "the program's controls cannot be read over the accessibility bus"
  activate_main || fatal "the main window cannot be activated"
}

activate_main() {
  window_focused && return 0
  xdotool windowactivate "$WIN" 2>/dev/null
  wait_for 5 window_focused
}

# --- typing -----------------------------------------------------------------

type_keys() {
  # shellcheck disable=SC2086 # the keys are words on purpose
  xdotool key --delay "$KEY_DELAY" $1
}

click_at() {
  xdotool mousemove "$1" "$2" click 1
}
has_focus() { atspi focused "$1"; }
click_control() {
  wait_for 10 where "$1" || return 1
  click_at "$X" "$Y"
}
# Clicks into a field and waits until it has the focus.
focus_field() {
  local i
  for i in 1 2 3; do
    click_control "$1" || return 1
    wait_for 3 has_focus "$1" && return 0
  done
  return 1
}
# A click inside a one-line field, before its text.
click_field_start() {
  local xy
  wait_for 10 where "$1" || return 1
  xy=$(atspi left "$1") || return 1
  to_screen "$xy" || return 1
  click_at "$X" "$Y"
}

# --- ways to break a composition off ----------------------------------------

# Another window of the session is activated, then the program's again.
OTHER_WIN=
other_window_shown() {
  OTHER_WIN=$(xdotool search --onlyvisible --class Xmessage 2>/dev/null | head -n 1)
  [ -n "$OTHER_WIN" ]
}
other_focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$OTHER_WIN" ]; }
break_other_window() {
  if [ -z "$OTHER_PID" ] || ! kill -0 "$OTHER_PID" 2>/dev/null; then
    xmessage -geometry 300x80+0+0 'another window' >"$WORK/xmessage.log" 2>&1 &
    OTHER_PID=$!
  fi
  wait_for 10 other_window_shown || return 1
  xdotool windowactivate "$OTHER_WIN" 2>/dev/null
  wait_for 5 other_focused || return 1
  # Qt's X11 support takes a focus that comes back within a few hundred
  # milliseconds for one that never left (no deactivation, no focus-out):
  # stay away long enough to be a real switch.
  sleep 1
  activate_main
}

# The tray icon's menu is opened and closed with Escape.
break_tray_menu() {
  wait_for 10 icon_embedded || return 1
  WINDOWS_BEFORE=$(visible_windows)
  MENU=
  xdotool mousemove "$ICON_X" "$ICON_Y" click 3
  wait_for 5 menu_shown || return 1
  xdotool key Escape
  wait_for 5 menu_gone || return 1
  activate_main
}

# The note editor's context menu is opened and closed with Escape.
break_context_menu() {
  where '내용 편집기' || return 1
  WINDOWS_BEFORE=$(visible_windows)
  xdotool mousemove "$X" "$Y" click 3
  popup_shown() {
    local w
    for w in $(visible_windows); do
      [ "$w" = "$WIN" ] && continue
      grep -qx "$w" <<<"$WINDOWS_BEFORE" && continue
      MENU=$w
      return 0
    done
    return 1
  }
  wait_for 5 popup_shown || return 1
  xdotool key Escape
  wait_for 5 menu_gone
}

break_same_field() { click_field_start "$FIELD"; }
break_tab() { xdotool key Tab; }
break_backspace() { :; } # the keys of the case do it
break_arrow() { :; }
break_click_summary() { click_control '요약'; }
break_click_title() { click_control '제목 Title'; }
break_click_search_box() { click_control '검색 단어'; }
break_register() { click_control '등록'; }
break_new() { click_control '새 정보'; }
break_first_line() { click_control '첫줄로 제목'; }
break_grid_row() { wait_for 10 grid_cell 1 && click_at "$X" "$Y"; }
break_search() { click_control '찾기'; }

# grid_cell ROW: sets X Y to the centre of the row's first cell.
grid_cell() {
  local xy
  xy=$(atspi cell "$1") || return 1
  to_screen "$xy"
}

# --- the table --------------------------------------------------------------

# field name (accessible name) by short name
field_name() {
  case $1 in
    title) echo '제목 Title' ;;
    note) echo '내용 편집기' ;;
    summary) echo '요약' ;;
    url) echo '출처/URL' ;;
    search) echo '검색 단어' ;;
  esac
}

# What a case reads: the five fields, the number of rows in the grid and
# the newest saved record.
read_state() {
  STATE=$(atspi state "title=제목 Title" "note=내용 편집기" "summary=요약" "url=출처/URL" "search=검색 단어") ||
    return 1
  STATE+="saved=$(sqlite3 "$DB" "SELECT title || '/' || note FROM info WHERE rec > 2 ORDER BY rec DESC LIMIT 1" 2>/dev/null);"
}
# The wanted state: every field empty and nothing saved, unless the case
# says otherwise.
wanted_state() {
  local f v
  declare -A want=([title]= [note]= [summary]= [url]= [search]= [rows]=2 [saved]=)
  for f in $1; do
    want[${f%%=*}]=${f#*=}
  done
  WANT=
  for v in title note summary url search rows saved; do
    WANT+="$v=${want[$v]//_/ };"
  done
}
state_is_wanted() { read_state && [ "$STATE" = "$WANT" ]; }

# One case: a fresh program in new-record mode; PREFILL ("field:keys" or
# -) typed first; the field clicked, the keys typed, the composition broken
# off, the AFTER keys (or -) typed; then the fields read until they hold what
# is wanted (and still do a moment later) or the time is up. A case that
# fails for a known fault of the input method itself names it in XFAIL.
# run_case NAME FIELD KEYS BREAK AFTER PREFILL WANT [XFAIL]
XFAILS=0 XPASSES=0 CASES_RUN=0
run_case() {
  local name=$1 keys=$3 how=$4 after=$5 prefill=$6 want=$7 xfail=${8:-}
  FIELD=$(field_name "$2")
  local started=$(($(date +%s%N) / 1000000))
  xh_fresh_program
  # (what 새 정보 empties is read at the end with the rest)
  click_control '새 정보' || fatal "$name: no button 새 정보"
  if [ "$prefill" != - ]; then
    focus_field "$(field_name "${prefill%%:*}")" || fatal "$name: cannot focus ${prefill%%:*}"
    type_keys "${prefill#*:}"
  fi
  focus_field "$FIELD" || fatal "$name: the field $FIELD cannot be focused"
  type_keys "$keys"
  "break_$how" || fail "$name: the interruption '$how' could not be carried out"
  [ "$after" != - ] && type_keys "$after"
  wanted_state "$want"
  local ok=0
  if wait_for 8 state_is_wanted; then
    sleep 0.5 # a late second copy of the syllable would show by now
    state_is_wanted && ok=1
  fi
  local took=$(($(date +%s%N) / 1000000 - started))
  name+=" ($((took / 1000)).$((took % 1000 / 100)) s)"
  if [ "$ok" -eq 1 ] && [ -z "$xfail" ]; then
    pass "$name"
  elif [ "$ok" -eq 1 ]; then
    XPASSES=$((XPASSES + 1))
    echo "XPASS: $name (expected to fail: $xfail)"
  elif [ -n "$xfail" ]; then
    XFAILS=$((XFAILS + 1))
    echo "XFAIL: $name ($xfail)"
    echo "       want $WANT"
    echo "       seen $STATE"
  else
    fail "$name"
    echo "       want $WANT"
    echo "       seen $STATE"
    import -window root "$ARTIFACTS/${TEST_NAME}-${name//[^a-zA-Z0-9]/_}.png" 2>/dev/null
  fi
}

# The table: NAME | FIELD | KEYS | BREAK | AFTER | PREFILL | WANT.
# 두벌식: g k s = 한, r m f = 글, r k = 가, w p a h r = 제목. Blanks in wanted
# values are written as _.
HANGUL_CASES=(
  'title, another window and back|title|g k s r m f|other_window|-|-|title=한글'
  'note, another window and back|note|g k s r m f|other_window|-|-|note=한글'
  'summary, another window and back|summary|g k s r m f|other_window|-|-|summary=한글'
  'title, tray menu and Escape|title|g k s r m f|tray_menu|-|-|title=한글'
  'note, tray menu and Escape|note|g k s r m f|tray_menu|-|-|note=한글'
  'URL, tray menu and Escape|url|g k s r m f|tray_menu|-|-|url=한글'
  'note, context menu and Escape|note|g k s r m f|context_menu|-|-|note=한글'
  'title, click before the text, then 가|title|g k s r m f|same_field|r k Tab|-|title=가한글'
  'title, Tab|title|g k s r m f|tab|-|-|title=한글'
  'title, click on the summary|title|g k s r m f|click_summary|-|-|title=한글'
  'note, click on the title|note|g k s r m f|click_title|-|-|note=한글'
  'title, click on the search box|title|g k s r m f|click_search_box|-|-|title=한글'
  'title, 등록|title|g k s r m f|register|-|note:1 2|title=한글 note=12 rows=3 saved=한글/12'
  'note, 등록|note|g k s r m f|register|-|title:1 2|title=12 note=한글 rows=3 saved=12/한글'
  'title, 새 정보|title|g k s r m f|new|-|-|'
  'note, 새 정보|note|g k s r m f|new|-|-|'
  'note, 첫줄로 제목|note|g k s r m f|first_line|-|-|title=한글 note=한글'
  'title, a grid row|title|g k s r m f|grid_row|-|-|title=제목_하나 note=하나'
  'note, a grid row|note|g k s r m f|grid_row|-|-|title=제목_하나 note=하나'
  'title, Backspace through a syllable|title|g k s r m f BackSpace BackSpace BackSpace|tab|-|-|title=한'
  'note, Backspace through a syllable and on|note|g k s r m f BackSpace BackSpace BackSpace BackSpace r k|click_title|-|-|note=가'
  'title, Left mid-syllable, then 가 and Tab|title|g k s r m f Left r k|tab|-|-|title=한가글'
  'note, Left twice mid-syllable, then 가|note|g k s r m f Left Left r k|click_title|-|-|note=가한글'
  'search word 제목 with 찾기|search|w p a h r|search|-|-|search=제목 rows=1'
)

# run_table [NAME=REASON ...]: every case, those named expected to fail for
# the reason given.
run_table() {
  local row name field keys how after prefill want arg reason
  for row in "${HANGUL_CASES[@]}"; do
    IFS='|' read -r name field keys how after prefill want <<<"$row"
    # While working on one case: HANGUL_CASE=PATTERN runs only the matching ones.
    [[ $name == ${HANGUL_CASE:-*} ]] || continue
    CASES_RUN=$((CASES_RUN + 1))
    reason=
    for arg in "$@"; do
      [ "${arg%%=*}" = "$name" ] && reason=${arg#*=}
    done
    run_case "$name" "$field" "$keys" "$how" "$after" "$prefill" "$want" "$reason"
  done
  echo "cases: $CASES_RUN, expected failures: $XFAILS, unexpected passes: $XPASSES"
}
