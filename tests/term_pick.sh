#!/usr/bin/env bash
# scrivel-cli pick in a real terminal (tmux: send-keys types, capture-pane
# reads the screen): ASCII and Hangul words give search's rows, Enter prints
# the note byte for byte (LF line ends), Alt+Enter the title, Esc and Ctrl+C
# print nothing, placeholders are asked before printing; a 40-column terminal cuts Korean titles by display width and
# a resize redraws; no terminal and TERM=dumb are refused. Then the shells'
# key in bash, zsh and fish: a word typed at the prompt, the key, Enter in
# the picker, and the prompt line holds the note in the word's place, not
# run until the user presses Enter.
# Usage: term_pick.sh SCRIVEL-CLI
set -euo pipefail
CLI=$(realpath "$1")
T=$(mktemp -d)
TM=(tmux -u -S "$T/sock" -f /dev/null)
cleanup() {
  "${TM[@]}" kill-server 2>/dev/null || true
  rm -rf "$T"
}
trap cleanup EXIT
unset TMUX
export LANG=C.UTF-8 LC_ALL=C.UTF-8 HOME=$T/home XDG_CACHE_HOME=$T/cache XDG_DATA_HOME=$T/data XDG_CONFIG_HOME=$T/config
mkdir -p "$HOME"
DB=$T/Scrivel.rdb

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${SESSION:-}" ]; then "${TM[@]}" capture-pane -p -t "$SESSION" >&2 || true; fi
  exit 1
}
screen() { "${TM[@]}" capture-pane -p -t "$SESSION"; }
# Waits until the screen shows the text (fixed string).
see() {
  for _ in $(seq 100); do
    if screen | grep -qF -- "$1"; then return 0; fi
    sleep 0.1
  done
  fail "the screen never showed: $1"
}
line() { screen | sed -n "$1p"; }
keys() { "${TM[@]}" send-keys -t "$SESSION" "$@"; }
text() { "${TM[@]}" send-keys -t "$SESSION" -l "$1"; }

# The picker in a terminal of its own; its stdout goes to $T/out, its
# status to $T/rc, its messages to $T/err.
pick() {
  local width=$1 height=$2
  shift 2
  rm -f "$T/out" "$T/rc" "$T/err"
  SESSION=s$RANDOM
  "${TM[@]}" new-session -d -x "$width" -y "$height" -s "$SESSION" \
    "$(printf '%q ' "$CLI" --db "$DB" pick "$@")>'$T/out' 2>'$T/err'; echo \$? >'$T/rc'; sleep 600"
}
# Waits for the picker's end; checks its status and output.
ended() {
  local status=$1 expected=$2
  for _ in $(seq 100); do
    if [ -s "$T/rc" ]; then break; fi
    sleep 0.1
  done
  [ "$(cat "$T/rc" 2>/dev/null)" = "$status" ] || fail "status $(cat "$T/rc" 2>/dev/null) instead of $status: $(cat "$T/err")"
  printf '%s' "$expected" | cmp -s - "$T/out" || fail "output $(od -c "$T/out" | head -5) instead of: $expected"
  "${TM[@]}" kill-session -t "$SESSION"
}
# The picker's rows are search's rows: the count, and each title first on
# its line, in order.
same_as_search() {
  local word=$1 titles
  mapfile -t titles < <("$CLI" --db "$DB" search "$word" --in title,summary,note | cut -f2)
  [ "${#titles[@]}" -gt 0 ] || fail "no rows for $word"
  see "${#titles[@]}건"
  for i in "${!titles[@]}"; do
    [[ "$(line $((i + 2)))" == "${titles[$i]} "* ]] || fail "row $((i + 1)) is not ${titles[$i]}"
  done
}

sql() { sqlite3 -batch "$DB" "$1"; }
N=0
sql "CREATE TABLE IF NOT EXISTS info(rec INTEGER PRIMARY KEY AUTOINCREMENT, lang TEXT, platform TEXT, title TEXT,
       summary TEXT, regday TEXT, URL TEXT, note TEXT)"
row() { # title lang summary note
  sql "INSERT INTO info(lang, platform, title, summary, regday, URL, note)
       VALUES('$2', 'Linux', '$1', '$3', '$(printf '2024-01-%02d' $((N + 1))) 03:04:05', '', CAST(x'$(printf '%s' "$4" | od -An -tx1 | tr -d ' \n')' AS TEXT))"
  N=$((N + 1))
}
row "thread start" "VC++" "" $'pthread_create(&t, NULL, run, arg);\r\n\tpthread_join(t, NULL);\r\n한글 끝'
row "스레드 만들기 예제" "Java" "" $'한글 내용 스레드\n둘째 줄'
row "A가나다라마바사아자차카타파하 긴 제목" "기타" "" "x"
row "hash map" "Java" "thread-safe" "ConcurrentHashMap"
row "mutex" "VC++" "" "std::mutex m; // thread"
row "잠금" "기타" "" "스레드 잠금"
row "ssh 자리" "기타" "" 'ssh {{user:root}}@{{host}} # {{date}} {{사용자}}'
for shell in bash zsh fish; do
  row "zz$shell 조각" "기타" "" "touch $T/ran-$shell-1"$'\n'"touch $T/ran-$shell-2"
done

# An ASCII word typed into an empty picker; the third row's note (stored
# with CR LF) comes out with LF.
pick 80 24
see "찾기:"
text thread
same_as_search thread
keys Down Down Enter
ended 0 $'pthread_create(&t, NULL, run, arg);\n\tpthread_join(t, NULL);\n한글 끝'

# A Hangul word sent as UTF-8 text; Esc prints nothing. Ctrl+U clears it.
pick 80 24 '스'
text 레드
same_as_search 스레드
keys C-u
text 잠금
same_as_search 잠금
keys Escape
ended 1 ""

# Alt+Enter prints the title.
pick 80 24 스레드
same_as_search 스레드
keys Down M-Enter
ended 0 "스레드 만들기 예제"

# 40 columns: the title gets 18, cut before a syllable that would not fit
# whole (17 columns and a blank); wider after a resize. Ctrl+C cancels.
pick 40 12 A가
see "1건"
[ "$(line 2)" = "A가나다라마바사아  기타       2024-01-03" ] || fail "40 columns: $(line 2)"
"${TM[@]}" resize-window -t "$SESSION" -x 60 -y 12
see "A가나다라마바사아자차카타파하 긴 제목  기타       2024-01-03"
keys C-c
ended 1 ""

# Placeholders are asked before printing: defaults filled in, a name
# without a value refused, Esc back to the list, Hangul typed as a value.
pick 60 12 "ssh 자리"
see "1건"
keys Enter
see "user: root"
keys Escape
see "1건"
keys Enter
see "host:"
keys Enter
see "{{host}}, {{사용자}}"
keys Tab
text example.org
keys Tab
text 홍길동
keys Enter
ended 0 "ssh root@example.org # $(date +%F) 홍길동"

# No terminal, and a terminal that cannot hold the screen: status 2.
set +e
setsid -w "$CLI" --db "$DB" pick thread </dev/null >"$T/out" 2>"$T/err"
status=$?
set -e
[ $status = 2 ] && [ ! -s "$T/out" ] && grep -q "터미널이 없습니다" "$T/err" || fail "without a terminal: $status $(cat "$T/err")"
rm -f "$T/out" "$T/rc" "$T/err"
SESSION=dumb
"${TM[@]}" new-session -d -x 80 -y 24 -s "$SESSION" \
  "TERM=dumb '$CLI' --db '$DB' pick thread >'$T/out' 2>'$T/err'; echo \$? >'$T/rc'; sleep 600"
ended 2 ""
grep -q "TERM=dumb" "$T/err" || fail "TERM=dumb: $(cat "$T/err")"

# The shells' key: "command zzSHELL" at the prompt, Alt+K, Enter in the
# picker: the line is "command" and the two-line note, and nothing ran
# until Enter at the prompt.
start_shell() {
  SESSION=$1
  case $1 in
    bash) "${TM[@]}" new-session -d -x 100 -y 24 -s bash "env PS1='$ ' bash --norc --noprofile" ;;
    zsh) "${TM[@]}" new-session -d -x 100 -y 24 -s zsh "env PROMPT='$ ' zsh -f" ;;
    fish) "${TM[@]}" new-session -d -x 100 -y 24 -s fish "fish --no-config" ;;
  esac
  sleep 0.5
  case $1 in
    fish) text "function fish_prompt; printf '$ '; end; $(printf '%q' "$CLI") --db $(printf '%q' "$DB") shell-init fish | source" ;;
    *) text "eval \"\$($(printf '%q' "$CLI") --db $(printf '%q' "$DB") shell-init $1)\"" ;;
  esac
  keys Enter
  sleep 0.3
  keys C-l
}
for shell in bash zsh fish; do
  start_shell $shell
  see '$'
  text "command zz$shell"
  keys M-k
  see "1건"
  keys Enter
  see "touch $T/ran-$shell-2"
  screen | grep -qF "command touch $T/ran-$shell-1" || fail "$shell: the note is not on the prompt line"
  sleep 0.3
  [ ! -e "$T/ran-$shell-1" ] && [ ! -e "$T/ran-$shell-2" ] || fail "$shell ran the note"
  keys Enter
  for _ in $(seq 50); do
    if [ -e "$T/ran-$shell-2" ]; then break; fi
    sleep 0.1
  done
  [ -e "$T/ran-$shell-1" ] && [ -e "$T/ran-$shell-2" ] || fail "$shell: the line did not hold the note"
  "${TM[@]}" kill-session -t "$SESSION"
done
echo "term_pick: all passed"
