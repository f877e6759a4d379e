#!/usr/bin/env bash
# One command from a fresh Debian machine to every test run:
# installs what is missing (the test tools included), builds, and runs the
# whole suite with ctest in build/. GUI tests run offscreen; the real-window
# tests start their own Xvfb; the package test builds and checks the Debian
# package. Then it builds build-asan/ with the address and undefined-behaviour
# sanitizers and runs there the tests that need no X session (labels unit,
# window, process, lint).
# A failed real-window test is retried once (see below).
# The tests without a window run side by side, one per core (each has its own
# folders, bus and database); the real-window tests run one at a time.
# Arguments go to every ctest run, e.g. -L unit or -R tst_settings.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
bash scripts/install-deps.sh --test
bash scripts/build.sh
jobs="$(nproc)"
status=0
(cd build && ctest --output-on-failure -j "$jobs" -LE realwindow "$@") || status=1
# A real-window test that fails is run once more: an X session of its own
# on a busy machine (Xvfb, window manager, tray, input method) now and then
# misses a start-up deadline. A fault of the program fails both runs.
echo "== Real-window tests"
(cd build && { ctest --output-on-failure -L realwindow "$@" ||
  { echo "== Real-window tests that failed, once more"; ctest --output-on-failure -L realwindow --rerun-failed "$@"; }; }) || status=1

echo "== Sanitizer run (build-asan/: unit, window, process and lint tests)"
cmake --preset sanitizer >/dev/null
cmake --build --preset sanitizer
ctest --preset sanitizer -j "$jobs" "$@" || status=1
exit $status
