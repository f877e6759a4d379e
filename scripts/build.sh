#!/usr/bin/env bash
# Configures and builds Scrivel into ./build (the program lands in build/bin),
# with the "release" preset of CMakePresets.json. Arguments go to
# cmake --build, e.g. --target Scrivel.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
cmake --preset release >/dev/null
cmake --build --preset release "$@"
