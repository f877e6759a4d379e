#!/usr/bin/env bash
# One command from a fresh Debian machine to a running Scrivel:
# installs what is missing, builds, and starts the program from its own folder
# (Scrivel.rdb and Scrivel.ini live beside the executable in build/bin).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/install-deps.sh"
bash "$ROOT/scripts/build.sh" --target Scrivel
cd "$ROOT/build/bin"
exec ./Scrivel
