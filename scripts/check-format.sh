#!/usr/bin/env bash
# Fails when a C++ source file differs from what clang-format makes of it
# under the .clang-format at SOURCE_ROOT.
# Usage: check-format.sh SOURCE_ROOT
# In a git checkout the tracked .cpp/.h files are checked (so build trees and
# stray files are left out); elsewhere every .cpp/.h under the root.
# To format: clang-format -i FILE...
set -euo pipefail
root="$1"
cd "$root"
format="$(command -v clang-format || command -v clang-format-14 || true)"
if [ -z "$format" ]; then
  echo "clang-format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1 && [ "$(git rev-parse --show-toplevel)" = "$(pwd -P)" ]; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path './build*' -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "no source files under $root" >&2
  exit 1
fi
"$format" --dry-run --Werror "${files[@]}"
