#!/usr/bin/env bash
# One command from a fresh Debian machine to every test run:
# installs what is missing (the test tools included), builds, and runs the
# whole suite with ctest. GUI tests run offscreen; the real-window tests
# start their own Xvfb; the package test builds and checks the Debian package.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/install-deps.sh" --test
bash "$ROOT/scripts/build.sh"
cd "$ROOT/build"
ctest --output-on-failure "$@"
