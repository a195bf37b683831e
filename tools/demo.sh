#!/usr/bin/env bash
# The demo: the dev server on loopback, then the launcher headless from a fresh writable area,
# printing each screen as it changes and the log, until the start-up has handed over to the
# launcher package. The dev server is stopped at the end, also on Ctrl-C.
set -euo pipefail
BUILD=${1:?build dir}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d "${TMPDIR:-/tmp}/launcher-demo.XXXXXX")
SERVER_PID=""
cleanup() {
  if [ -n "$SERVER_PID" ] && kill -0 "$SERVER_PID" 2>/dev/null; then
    kill "$SERVER_PID" 2>/dev/null || true
    wait "$SERVER_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

mkdir -p "$WORK/files" "$WORK/writable"
cp "$ROOT/samples/devserver/demo.json" "$WORK/devserver.json"

echo "== starting the dev server (navigation, statistics, files) on 127.0.0.1:18700"
"$BUILD/tools/launcher-devserver" --config "$WORK/devserver.json" --port-file "$WORK/port" &
SERVER_PID=$!
for _ in $(seq 1 100); do
  [ -s "$WORK/port" ] && break
  kill -0 "$SERVER_PID" 2>/dev/null || { echo "demo: the dev server did not start"; exit 1; }
  sleep 0.05
done

echo "== running the launcher (headless, fresh writable area $WORK/writable)"
set +e
"$BUILD/src/launcher" --resources "$ROOT/assets" --writable "$WORK/writable" \
  --print-scene --seconds "${DEMO_SECONDS:-4}"
status=$?
set -e
echo "== the launcher exited with $status"
if [ -f "$WORK/writable/download/apk.cfg" ]; then
  echo "== stored navigation configuration (download/apk.cfg):"
  cat "$WORK/writable/download/apk.cfg"; echo
fi
for log in "$WORK"/writable/*GAME_LOG.txt; do
  [ -f "$log" ] || continue
  echo "== the package's log file ($(basename "$log")):"
  cat "$log"
done
exit $status
