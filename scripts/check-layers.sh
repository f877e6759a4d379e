#!/usr/bin/env bash
# Fails when a source file includes a folder that its own folder may not use,
# or a header private to another folder (named *_p.h).
# Usage: check-layers.sh LAYERS_FILE SOURCE_ROOT
# LAYERS_FILE (written by CMake) has one line per folder: the folder, then
# every folder it may include.
set -euo pipefail
layers="$1"
root="$2"
status=0
while read -r folder allowed; do
  [ -n "$folder" ] || continue
  [ -d "$root/$folder" ] || continue
  # Every quoted include of the form "folder/file" in this folder's sources.
  while IFS=: read -r file line text; do
    target="$(sed -E 's/.*#[[:space:]]*include[[:space:]]+"([^/"]+)\/.*/\1/' <<<"$text")"
    if [[ "$text" =~ _p\.h\" ]] && [ "$target" != "$folder" ]; then
      echo "${file#"$root"/}:$line: $folder/ may not include a header private to $target/ ($text)"
      status=1
      continue
    fi
    case " $folder $allowed " in
      *" $target "*) ;;
      *)
        echo "${file#"$root"/}:$line: $folder/ may not include $target/ ($text)"
        status=1
        ;;
    esac
  done < <(grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^/"]+/' "$root/$folder"/*.cpp "$root/$folder"/*.h 2>/dev/null || true)
done <"$layers"
exit $status
