#!/usr/bin/env bash
# One command from a fresh Debian machine to every test run:
# installs what is missing, builds, and runs the whole suite with ctest.
# GUI tests run offscreen; the real-window tests start their own Xvfb.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/install-deps.sh"
bash "$ROOT/scripts/build.sh"
cd "$ROOT/build"
ctest --output-on-failure "$@"
