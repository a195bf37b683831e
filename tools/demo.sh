#!/usr/bin/env bash
# The demo: a launcher package newer than the app's packed into the dev server's files, the dev
# server on loopback, then the launcher headless from a fresh writable area, printing each
# screen as it changes: the navigation refresh, the update with its bar, the reload, the
# language chooser (picked by --choose-language, standing for the tap) and the login screen.
# A second start follows, which finds everything recorded. The dev server is stopped at the
# end, also on Ctrl-C.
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

# The app ships launcherkit 1.0.0; the server offers 1.0.1, whose English table names the
# language chooser differently, so the screen shows that the update took effect.
VERSION=1.0.1
echo "== packing launcherkit $VERSION into the dev server's files"
cp -r "$ROOT/assets/src/launcherkit" "$WORK/launcherkit-$VERSION"
sed -i 's/"translate": "Select language"/"translate": "Select language (package 1.0.1)"/' \
  "$WORK/launcherkit-$VERSION/res/i18n/en.json"
"$BUILD/tools/launcher-pack" --source "$WORK/launcherkit-$VERSION" --out "$WORK/files" \
  --module launcherkit --version "$VERSION" --url http://127.0.0.1:18700/files/ >/dev/null

echo "== starting the dev server (navigation, statistics, files) on 127.0.0.1:18700"
"$BUILD/tools/launcher-devserver" --config "$WORK/devserver.json" --port-file "$WORK/port" &
SERVER_PID=$!
for _ in $(seq 1 100); do
  [ -s "$WORK/port" ] && break
  kill -0 "$SERVER_PID" 2>/dev/null || { echo "demo: the dev server did not start"; exit 1; }
  sleep 0.05
done

run_launcher() {
  set +e
  "$BUILD/src/launcher" --resources "$ROOT/assets" --writable "$WORK/writable" \
    --print-scene --choose-language en --seconds "${DEMO_SECONDS:-5}"
  status=$?
  set -e
  echo "== the launcher exited with $status"
}

echo "== first start (headless, fresh writable area $WORK/writable)"
run_launcher
[ $status -eq 0 ] || exit $status
if [ -f "$WORK/writable/hotfix.json" ]; then
  echo "== the hot-update record (hotfix.json):"
  cat "$WORK/writable/hotfix.json"; echo
fi
echo "== second start: everything is recorded, so no download and no chooser"
rm -f "$WORK"/writable/*GAME_LOG.txt
run_launcher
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
