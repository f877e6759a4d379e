#!/usr/bin/env bash
# The quick-search key under the KDE Plasma that Debian 12 ships: kwin_wayland
# 5.27 without a screen (--virtual), which hosts kglobalaccel, with
# xdg-desktop-portal and xdg-desktop-portal-kde started by the session bus,
# all run by an unprivileged user (tests/wlsession.sh). Keys are pressed and
# clicks made through KWin's fake input (tests/kwin_fakeinput.c, built
# here); windows are read through a KWin script. The test build of the
# program (Scrivel_test, which logs its message boxes) is started from its
# folder, so that its main window opens.
#
# One table of cases, in order (the desktop's record of our key carries over
# from row to row, as it does from run to run):
#   - a key KWin itself holds, stored at start: said once, not bound;
#   - a key stored at start: kglobalaccel gives it to us, and the key
#     pressed opens "스크리벨 빠른 찾기" with the focus;
#   - the next start with the same key: bound again, the key works;
#   - a key changed in 옵션: kglobalaccel gives the new key, it works and is
#     stored;
#   - the next start: the changed key is bound;
#   - a key chosen in System Settings while the program was ended: the next
#     start binds it and stores it in place of the one stored;
#   - the key cleared in 옵션: bound no more, nothing opens;
#   - a key that another record of ours holds (one a start under another
#     application id left): taken over at start.
#
# Then, in the same session, the paste through the desktop portal's
# RemoteDesktop keyboard: a GTK text field (tests/xpaste_field.py) has the
# focus, `scrivel-cli quick WORD`, Enter: the note (Korean, several lines, a
# tab) arrives in the field exactly once, and again on a second paste
# through the same portal session. (foot, the terminal of the sway test,
# stops with a division by zero on kwin's virtual output.) Plasma 5.27 lets the keyboard in without asking
# and hands out no restore token: none is left in the cache folder, and the
# collection is not written.
#
#   bash wl_plasma.sh <path-to-Scrivel> <artifact-folder> <path-to-test-build>
set -u
source "$(dirname "${BASH_SOURCE[0]}")/wlsession.sh"
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
wl_init "$1" "$2"
cp "${3:?the test build of the program is needed}" "$PROG" || fatal "cannot copy the test build"
cp "$(dirname "$1")/scrivel-cli" "$PROG_DIR/scrivel-cli" || fatal "cannot copy scrivel-cli"
PROTOCOL=/usr/share/plasma-wayland-protocols/fake-input.xml
PORTAL_KDE=$(find /usr/lib -name xdg-desktop-portal-kde -type f 2>/dev/null | head -n 1)
for tool in /usr/bin/kwin_wayland /usr/libexec/xdg-desktop-portal "$PORTAL_KDE" "$PROTOCOL" wayland-scanner gcc qdbus \
  sqlite3; do
  [ -n "$tool" ] && command -v "$tool" >/dev/null 2>&1 || [ -f "$tool" ] ||
    fatal "${tool:-xdg-desktop-portal-kde} is not installed (scripts/install-deps.sh --test installs it)"
done
[ -n "$(find /usr/lib -path '*/qt5/plugins/platforms/libqwayland-generic.so' -print -quit 2>/dev/null)" ] ||
  fatal "Qt 5's Wayland platform plugin (qtwayland5) is missing: xdg-desktop-portal-kde needs it"

# KWin's fake-input client, and a copy of kwin_wayland: the installed one
# carries a file capability (cap_sys_resource) that a container may not
# grant, and then it cannot be started at all.
mkdir -p "$WORK/bin"
wayland-scanner client-header "$PROTOCOL" "$WORK/bin/fake-input-client.h" &&
  wayland-scanner private-code "$PROTOCOL" "$WORK/bin/fake-input.c" &&
  gcc -O1 -I"$WORK/bin" -o "$WORK/bin/fakeinput" "$HERE/kwin_fakeinput.c" "$WORK/bin/fake-input.c" -lwayland-client ||
  fatal "cannot build the fake-input client"
cp /usr/bin/kwin_wayland "$WORK/bin/" || fatal "cannot copy kwin_wayland"
chmod -R a+rX "$WORK/bin"
MESSAGES="$WORK/logs/messages.txt"

# The session's desktop is KDE: the bus hands it to the portals it starts,
# and xdg-desktop-portal then takes KDE's backend.
WAYLAND_SOCKET_NAME=wayland-0
WL_EXTRA_ENV=(XDG_CURRENT_DESKTOP=KDE XDG_SESSION_TYPE=wayland KDE_SESSION_VERSION=5 QT_QPA_PLATFORM=wayland
  SCRIVEL_TEST_MESSAGE_LOG="$MESSAGES")
wl_start_bus
user_cmd
"${USER_CMD[@]}" env KWIN_COMPOSE=Q KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 \
  QT_LOGGING_RULES='kwin_*.debug=false;kwin_scripting.debug=true' \
  "$WORK/bin/kwin_wayland" --virtual --no-lockscreen --socket "$WAYLAND_SOCKET_NAME" --width 1280 --height 800 \
  >"$WORK/logs/kwin.log" 2>&1 &
WL_PIDS+=($!)
wait_until 30 bus_has org.kde.kglobalaccel || fatal "kwin_wayland did not start (its kglobalaccel is not on the bus)"
pass "kwin_wayland runs, with kglobalaccel"

# --- helpers ---------------------------------------------------------------------

# wait_for SECONDS CMD...: like wait_until, for commands that take a while.
wait_for() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -ge "$end" ] && return 1
    sleep 0.2
  done
}

# Keys by name: the evdev codes pressed, and Qt's number of the key, which
# kglobalaccel answers with.
declare -A CODE=([Ctrl]=29 [Alt]=56 [Meta]=125 [Shift]=42 [K]=37 [J]=36 [F5]=63)
declare -A QTKEY=([K]=0x4b [J]=0x4a [F5]=0x01000034)
declare -A QTMOD=([Ctrl]=0x04000000 [Alt]=0x08000000 [Meta]=0x10000000 [Shift]=0x02000000)
# press Ctrl+Alt+K: the modifiers down, the key down and up, the modifiers up.
press() {
  local parts part down=() up=()
  IFS=+ read -r -a parts <<<"$1"
  for part in "${parts[@]}"; do down+=("${CODE[$part]}:1"); up=("${CODE[$part]}:0" "${up[@]}"); done
  as_user "$WORK/bin/fakeinput" "${down[@]}" "${up[@]}"
}
qt_number() {
  local parts part n=0
  IFS=+ read -r -a parts <<<"$1"
  for part in "${parts[@]}"; do n=$(( n | ${QTMOD[$part]:-${QTKEY[$part]:-0}} )); done
  echo "$n"
}
# The keys kglobalaccel gives the program's action, as Qt's numbers ("none"
# when it has none). The component is named after the session token.
bound_keys() {
  local out
  out=$(as_user gdbus call --session --dest org.kde.kglobalaccel --object-path /kglobalaccel \
    --method org.kde.KGlobalAccel.shortcut "['scrivel_keys', 'quick-search', '', '']" 2>&1)
  out=$(grep -o '[0-9]\+' <<<"$out" | grep -vx 0 | tr '\n' ' ')
  echo "${out:-none}"
}
# The windows KWin shows, one line each: "caption|active|x y w h" (the
# surface, without KWin's frame), through a script KWin runs; its print()
# lands in kwin.log.
windows() {
  # A tag of its own for each call (it runs in a subshell).
  local tag="W$(date +%s%N)" id
  cat >"$WORK/winlist.js" <<JS
var cs = workspace.clientList();
for (var i = 0; i < cs.length; i++) {
  var c = cs[i], g = c.bufferGeometry;
  print("$tag|" + c.caption + "|" + c.active + "|" + Math.round(g.x) + " " + Math.round(g.y) + " " + Math.round(g.width) + " " + Math.round(g.height));
}
print("$tag|END");
JS
  chmod 644 "$WORK/winlist.js"
  id=$(as_user qdbus org.kde.KWin /Scripting org.kde.kwin.Scripting.loadScript "$WORK/winlist.js" "$tag" 2>/dev/null)
  [ -n "$id" ] || return 1
  as_user qdbus org.kde.KWin "/$id" org.kde.kwin.Script.run >/dev/null 2>&1
  wait_until 3 grep -q "$tag|END" "$WORK/logs/kwin.log" || return 1
  as_user qdbus org.kde.KWin /Scripting org.kde.kwin.Scripting.unloadScript "$tag" >/dev/null 2>&1
  grep -o "$tag|.*" "$WORK/logs/kwin.log" | grep -v "|END" | cut -d'|' -f2-
}
# window CAPTION-RE: sets GX GY GW GH (client area) of the first window
# whose caption matches; fails when there is none.
window() {
  local caption active geometry
  while IFS='|' read -r caption active geometry; do
    if [[ $caption =~ $1 ]]; then
      read -r GX GY GW GH <<<"$geometry"
      GACTIVE=$active
      return 0
    fi
  done < <(windows)
  return 1
}
MAIN='^스크리벨 \(개발정보'
OPTIONS='^옵션\.\.\.$'
POPUP='스크리벨 빠른 찾기'
popup_active() { window "^$POPUP\$" && [ "$GACTIVE" = true ]; }
popup_gone() { ! window "^$POPUP\$"; }
click() { as_user "$WORK/bin/fakeinput" "@$1,$2" click; }

start_program() {
  wl_start_program "$PROG_DIR"
  wait_for 30 window "$MAIN" || fatal "no main window of the program"
  sleep 2 # the key is bound after the window is set up
}
# The options dialog, from the main window's "옵션" (the middle of the three
# buttons at the right end of the top band).
open_options() {
  window "$MAIN" || return 1
  click $((GX + GW - 8 - 89 - 4 - 44)) $((GY + 24))
  wait_for 10 window "$OPTIONS" || { fail "the options dialog did not open"; return 1; }
}
# Ok, Cancel and the key row of the options dialog, by their places.
options_ok() { window "$OPTIONS" && click $((GX + 532 - 8 - 89 - 8 - 44)) $((GY + 298 + 12)); }
options_cancel() { window "$OPTIONS" && click $((GX + 532 - 8 - 44)) $((GY + 298 + 12)); }
options_type_key() {
  window "$OPTIONS" && click $((GX + 250)) $((GY + 343)) && sleep 0.3 && press "$1" && sleep 1.5
}
options_clear_key() { window "$OPTIONS" && click $((GX + 532 - 8 - 44)) $((GY + 343)); }
options_gone() { ! window "$OPTIONS"; }
stored_key() { sed -n 's/^QuickKey=//p' "$PROG_DIR/Scrivel.ini"; }

# --- the table ---------------------------------------------------------------------
# name | start: "ini KEY" (stored, then a start), "settings KEY" (chosen in
#        System Settings while the program is ended, then a start), "twin
#        KEY" (held by another record of ours, as a start under another
#        application id leaves, and stored; then a start), "restart", "-"
#        (keeps running)
#      | in 옵션: "-", "set KEY", "clear" | what kglobalaccel gives ("none")
#      | key pressed ("-": none) | message ("-": none) | QuickKey stored after
CASES=(
  "a key KWin holds, stored|ini Meta+F5|-|none|-|다른 프로그램이 이미 쓰고 있는 단축키입니다.|Meta+F5"
  "a key stored at start|ini Ctrl+Alt+K|-|Ctrl+Alt+K|Ctrl+Alt+K|-|Ctrl+Alt+K"
  "the next start, the same key|restart|-|Ctrl+Alt+K|Ctrl+Alt+K|-|Ctrl+Alt+K"
  "a key changed in 옵션|-|set Ctrl+Alt+J|Ctrl+Alt+J|Ctrl+Alt+J|-|Ctrl+Alt+J"
  "the next start, the changed key|restart|-|Ctrl+Alt+J|Ctrl+Alt+J|-|Ctrl+Alt+J"
  "a key chosen in System Settings|settings Ctrl+Alt+K|-|Ctrl+Alt+K|Ctrl+Alt+K|-|Ctrl+Alt+K"
  "the key cleared in 옵션|-|clear|none|Ctrl+Alt+K|-|"
  "a key our record under another id holds|twin Ctrl+Alt+K|-|Ctrl+Alt+K|Ctrl+Alt+K|-|Ctrl+Alt+K"
)

for row in "${CASES[@]}"; do
  IFS='|' read -r name start options expect pressed message stored <<<"$row"
  : >"$MESSAGES" && chmod 666 "$MESSAGES"
  case "$start" in
    ini\ *)
      wl_stop_program
      printf '[Control]\nQuickKey=%s\n' "${start#ini }" >"$PROG_DIR/Scrivel.ini"
      [ -n "$WL_USER" ] && chown "$WL_USER:$WL_USER" "$PROG_DIR/Scrivel.ini"
      start_program ;;
    settings\ *)
      # What System Settings does: kglobalaccel's key of another program's action.
      wl_stop_program
      as_user gdbus call --session --dest org.kde.kglobalaccel --object-path /kglobalaccel \
        --method org.kde.KGlobalAccel.setForeignShortcut "['scrivel_keys', 'quick-search', '', '']" \
        "[$(qt_number "${start#settings }")]" >/dev/null || fail "$name: kglobalaccel did not take the key"
      start_program ;;
    twin\ *)
      # The portal names the record application id + token: a start from
      # the menu (with an id) and one from a terminal (without) make two.
      wl_stop_program
      as_user gdbus call --session --dest org.freedesktop.portal.Desktop --object-path /org/freedesktop/portal/desktop \
        --method org.freedesktop.portal.GlobalShortcuts.CreateSession "{'handle_token': <'twin'>,
          'session_handle_token': <'app_scrivel_keys'>, 'shortcuts': <[('quick-search', {'description': <'twin'>,
          'preferred_trigger': <'CTRL+ALT+k'>})]>}" >/dev/null || fail "$name: no session for the other record"
      sleep 1
      printf '[Control]\nQuickKey=%s\n' "${start#twin }" >"$PROG_DIR/Scrivel.ini"
      [ -n "$WL_USER" ] && chown "$WL_USER:$WL_USER" "$PROG_DIR/Scrivel.ini"
      start_program ;;
    restart) wl_stop_program; start_program ;;
  esac
  case "$options" in
    set\ *)
      open_options && options_type_key "${options#set }" && options_ok &&
        { wait_for 10 options_gone || fail "$name: the options dialog stays open"; } ;;
    clear)
      open_options && options_clear_key && options_ok &&
        { wait_for 10 options_gone || fail "$name: the options dialog stays open"; } ;;
  esac
  want=none
  [ "$expect" != none ] && want="$(qt_number "$expect") "
  got=$(bound_keys)
  if [ "$got" = "$want" ]; then
    pass "$name: kglobalaccel gives the program's action ${expect}"
  else
    fail "$name: kglobalaccel gives the action \"$got\", not ${expect} ($want)"
  fi
  if [ "$pressed" != - ]; then
    window "^$POPUP\$" && fail "$name: the popup is open before the key is pressed"
    press "$pressed"
    if [ "$expect" != none ]; then
      if wait_for 10 popup_active; then
        pass "$name: $pressed opens \"$POPUP\" with the focus"
      else
        fail "$name: after $pressed: $(windows | tr '\n' ';')"
      fi
      as_user "$WORK/bin/fakeinput" 1:1 1:0 # Esc hides the popup
      wait_for 5 popup_gone || fail "$name: Esc did not hide the popup"
    else
      sleep 2
      if window "^$POPUP\$"; then fail "$name: $pressed opened the popup"; else pass "$name: $pressed opens nothing"; fi
    fi
  fi
  if [ "$message" = - ]; then
    if [ -s "$MESSAGES" ]; then fail "$name: unexpected message: $(cat "$MESSAGES")"; else pass "$name: no message"; fi
  elif wait_until 10 grep -qF "$message" "$MESSAGES"; then
    [ "$(grep -cF "$message" "$MESSAGES")" = 1 ] && pass "$name: said once: $message" ||
      fail "$name: said $(grep -cF "$message" "$MESSAGES") times"
  else
    fail "$name: no message \"$message\" among: $(cat "$MESSAGES")"
  fi
  if [ "$(stored_key)" = "$stored" ]; then
    pass "$name: QuickKey=$stored stored"
  else
    fail "$name: QuickKey=$(stored_key) stored, not $stored"
  fi
done
wl_stop_program

# --- the paste through the portal's RemoteDesktop keyboard ------------------------

sqlite3 "$DB" "CREATE TABLE IF NOT EXISTS info(rec INTEGER PRIMARY KEY AUTOINCREMENT, lang TEXT, platform TEXT,
  title TEXT, summary TEXT, regday TEXT, URL TEXT, note TEXT); DELETE FROM info; INSERT INTO info(lang, platform, title, summary, regday, URL, note) VALUES
  ('기타', 'Linux', 'pastenote', '', '2024-01-01 10:00:00', '',
   '첫 줄 한글' || char(13,10) || 'second' || char(9) || 'tabbed' || char(13,10) || 'end');" ||
  fatal "cannot write the collection"
printf '[Control]\nQuickKey=\n' >"$PROG_DIR/Scrivel.ini"
[ -n "$WL_USER" ] && chown "$WL_USER:$WL_USER" "$DB" "$PROG_DIR/Scrivel.ini" "$PROG_DIR/scrivel-cli"
NOTE=$'첫 줄 한글\nsecond\ttabbed\nend'
OUT="$WORK/logs/field.txt"
start_program
before=$(sha256sum <"$DB")
# kwin_script NAME JS: runs a KWin script.
kwin_script() {
  printf '%s\n' "$2" >"$WORK/$1.js"
  chmod 644 "$WORK/$1.js"
  local id
  id=$(as_user qdbus org.kde.KWin /Scripting org.kde.kwin.Scripting.loadScript "$WORK/$1.js" "$1$RANDOM")
  as_user qdbus org.kde.KWin "/$id" org.kde.kwin.Script.run >/dev/null 2>&1
}
# The main window out of the way, as while the user works elsewhere: KWin
# gives the focus back to the field, not to it, when the popup goes.
kwin_script minimise 'var cs = workspace.clientList();
for (var i = 0; i < cs.length; i++) if (cs[i].caption.indexOf("스크리벨 (개발정보") == 0) cs[i].minimized = true;'
cp "$HERE/xpaste_field.py" "$WORK/field.py" && chmod 644 "$WORK/field.py"
user_cmd
"${USER_CMD[@]}" env GDK_BACKEND=wayland python3 "$WORK/field.py" "$OUT" >"$WORK/logs/field.log" 2>&1 &
WL_PIDS+=($!)
term_active() { window '^paste target$' && [ "$GACTIVE" = true ]; }
# activate CAPTION: KWin's active window, as a click would make it.
activate() {
  kwin_script activate "var cs = workspace.clientList();
for (var i = 0; i < cs.length; i++) if (cs[i].caption == \"$1\") workspace.activeClient = cs[i];"
}
wait_for 10 window '^paste target$' || fatal "the GTK field did not start"
has() { [ -f "$1" ] && [ "$(cat "$1"; echo x)" = "$2"x ]; }
shown() { od -An -c "$1" 2>/dev/null | tr -s " " | head -c 400; }
want=
for round in 1 2; do
  activate 'paste target'
  wait_for 5 term_active || fail "paste $round: the field has no focus: $(windows | tr '\n' ';')"
  as_user "$PROG_DIR/scrivel-cli" quick pastenote >>"$WORK/logs/cli.log" 2>&1 || fail "paste $round: scrivel-cli quick failed"
  wait_for 10 popup_active || fail "paste $round: no popup: $(windows | tr '\n' ';')"
  sleep 1.2 # the search and the preview
  as_user "$WORK/bin/fakeinput" 28:1 28:0 # Enter
  want+=$NOTE
  if wait_for 10 has "$OUT" "$want"; then
    sleep 1 # a second copy would show by now
    if has "$OUT" "$want"; then
      pass "paste $round: the note arrived in the field through the portal's keyboard, exactly once"
    else
      fail "paste $round: the field holds: $(shown "$OUT")"
    fi
  else
    fail "paste $round: the field holds: $(shown "$OUT"); the windows: $(windows | tr '\n' ';'); said: $(cat "$MESSAGES")"
  fi
done
if [ ! -e "$WORK/home/.cache/Scrivel/remote-desktop.token" ]; then
  pass "no restore token is kept where the desktop hands out none"
else
  fail "a restore token was stored: $(cat "$WORK/home/.cache/Scrivel/remote-desktop.token")"
fi
if [ "$(sha256sum <"$DB")" = "$before" ]; then pass "the collection was not written"; else fail "the collection changed"; fi
wl_stop_program
xs_finish
