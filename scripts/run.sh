#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" build
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSELVARINE_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/release" --target selvarine-desktop
exec "$root/build/release/src/selvarine-desktop" "$@"
