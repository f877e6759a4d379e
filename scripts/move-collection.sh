#!/usr/bin/env bash
# Moves a collection that an earlier version kept beside the built program
# (build/bin) into the program folder: Scrivel.rdb with its journal files and
# Scrivel.ini. Moved, never copied; when the program folder already holds a
# Scrivel.rdb nothing is moved and nothing is overwritten.
# Usage: move-collection.sh OLD_FOLDER PROGRAM_FOLDER
set -euo pipefail
OLD="$1"
NEW="$2"
[ -f "$OLD/Scrivel.rdb" ] || exit 0
if [ -e "$NEW/Scrivel.rdb" ]; then
  echo "Left $OLD/Scrivel.rdb where it is: $NEW already holds a Scrivel.rdb." >&2
  exit 0
fi
for f in Scrivel.rdb Scrivel.rdb-journal Scrivel.rdb-wal Scrivel.rdb-shm Scrivel.ini; do
  if [ -e "$OLD/$f" ] && [ ! -e "$NEW/$f" ]; then
    mv -n "$OLD/$f" "$NEW/$f"
  fi
done
echo "Moved your collection (Scrivel.rdb) from $OLD to $NEW."
