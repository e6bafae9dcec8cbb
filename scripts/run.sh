#!/usr/bin/env bash
# Installs what is missing, builds the program, writes the sample databases
# into build/samples when they are not there yet, and starts the program.
# Arguments are passed on to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target valdor sample_db store_dump

SAMPLES=build/samples
for name in private-8k private-32k public-8k public-32k; do
  if [ ! -f "$SAMPLES/$name.edb" ]; then
    build/tests/sample_db "$SAMPLES"
    break
  fi
done
echo "Sample databases: $SAMPLES/"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are empty): the program needs a desktop session." >&2
fi
exec build/app/valdor "$@"
