#!/usr/bin/env bash
# The demo: for now the launcher runs a few frames headless and prints the running scene.
set -euo pipefail
BUILD=${1:?build dir}
exec "$BUILD/src/launcher" --frames 10 --print-scene
