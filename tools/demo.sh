#!/usr/bin/env bash
# The demo: a launcher package newer than the app's packed into the dev server's files, the dev
# server on loopback, then the launcher headless from a fresh writable area, printing each
# screen as it changes: the navigation refresh, the update with its bar, the reload, the
# language chooser (picked by --choose-language, standing for the tap), the login screen, the
# guest login, the lobby download with its bar, the hand-over and the sample lobby's screen.
# A second start follows, which finds everything recorded. Everything the demo started is
# stopped at its end, also on Ctrl-C or a TERM, and also when the demo itself is killed.
#
#   tools/demo.sh BUILD                     the headless demo above
#   tools/demo.sh BUILD --window [--popups] [-- LAUNCHER OPTIONS...]
#       the same set-up, then one start of the launcher in a window from a fresh writable
#       area, for a person to click through: the chooser, the login buttons, the popups.
#       Closing the window ends the demo. --popups serves samples/devserver/popups.json, whose
#       login server refuses guests and knows the account demo1234 (password demopass1), for
#       the password and registration popups. Options after -- go to the launcher as they are
#       (--input FILE, --print-scene, --screenshot DIR, --seconds T). Without a display it
#       says so and exits 2.
#   tools/demo.sh --check [OPTIONS...]      only the checks made before the set-up (the
#       options, DEMO_PORT, the display): nothing is set up; `./run demo` makes them before
#       it builds.
# DEMO_PORT moves the dev server off 18700 (the login server takes the port after it): a whole
# number from 1024 to 65534, or the demo says so in one line and exits 2 before anything is
# set up. A port that is taken is named before anything is set up.
# The headless demo's pictures go to a folder of the run's own below BUILD/demo-screens/, so
# that two demos from one checkout keep theirs apart; it is named at the end.
set -euo pipefail
BUILD=${1:?build dir}
shift
CHECK_ONLY=0
[ "$BUILD" = --check ] && CHECK_ONLY=1
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WINDOW=0
POPUPS=0
LAUNCHER_ARGS=()
while [ $# -gt 0 ]; do
  case $1 in
    --window) WINDOW=1 ;;
    --popups) POPUPS=1 ;;
    --) shift; LAUNCHER_ARGS=("$@"); break ;;
    *) echo "demo: unknown option $1 (--window, --popups, -- launcher options)" >&2; exit 2 ;;
  esac
  shift
done
if [ $WINDOW -eq 0 ] && { [ $POPUPS -eq 1 ] || [ ${#LAUNCHER_ARGS[@]} -gt 0 ]; }; then
  echo "demo: --popups and launcher options go with --window" >&2
  exit 2
fi
# Checked before anything is set up: without a display there is nothing to show the window on.
if [ $WINDOW -eq 1 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "demo: --window needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set" >&2
  exit 2
fi
# Checked before anything is set up, and read as a decimal number: the shell's own arithmetic
# would take 018700 as octal, wrap a number too large for it and treat a name as a variable.
# The login server listens on the port after the dev server's, so 65535 is too high for it;
# the ports below 1024 are the system's.
PORT=${DEMO_PORT:-18700}
if [[ $PORT =~ ^0*([0-9]{1,5})$ ]] && ((10#${BASH_REMATCH[1]} >= 1024)) &&
  ((10#${BASH_REMATCH[1]} <= 65534)); then
  PORT=$((10#${BASH_REMATCH[1]}))
else
  echo "demo: DEMO_PORT=${PORT//[^[:print:]]/?} is not a port the demo can use: give a whole" \
    "number from 1024 to 65534 (the dev server listens on it, its login server on the one after)" >&2
  exit 2
fi
LOGIN_PORT=$((PORT + 1))
[ $CHECK_ONLY -eq 0 ] || exit 0

# A port of this run that is taken (most often by a demo that is still running) is named, with
# the way round it.
port_taken() { # port
  echo "demo: port $1 on 127.0.0.1 is taken (is another demo still running?);" \
    "DEMO_PORT=N moves the dev server to port N and its login server to N+1" >&2
  exit 1
}
check_ports() {
  local p
  for p in "$PORT" "$LOGIN_PORT"; do
    if (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then port_taken "$p"; fi
  done
}
check_ports

WORK=$(mktemp -d "${TMPDIR:-/tmp}/launcher-demo.XXXXXX")
SERVER_PID=""
SERVER_TEE_PID=""
BUS_PID=""
KEYRING_PID=""
LAUNCHER_PID=""
TEE_PID=""
WATCH_PID=""

# The process id and start time of a process that runs (not a zombie); nothing when it has
# ended. The start time tells the process apart from a later one given the same id.
process_start() { # pid
  local stat fields
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 0
  read -r -a fields <<<"${stat##*) }"
  [ "${fields[0]}" = Z ] || echo "${fields[19]}"
}
# Ctrl-C, a TERM and the end of the demo reach the cleanup below, a kill (SIGKILL) reaches no
# trap. So a watcher holds the read end of a pipe whose only writer is this script; it is told
# each process the demo starts, and when the pipe closes (this script has ended, however it
# ended) it stops those that still run, the launcher first, and removes the working folder.
# It ignores the signals of the terminal and the session, which reach this script's cleanup,
# so that it stays to do its part. Every process the demo starts and that outlives a moment
# is started with the pipe closed (9>&-): one that held it would keep the watcher waiting.
watch_demo() { # working folder; process ids on standard input until the pipe closes
  trap '' INT TERM HUP QUIT
  set +e
  local line pid start i left ids=() starts=()
  while read -r line; do
    ids+=("$line")
    starts+=("$(process_start "$line")")
  done
  for signal in TERM KILL; do
    for ((i = ${#ids[@]} - 1; i >= 0; i--)); do
      [ -n "${starts[i]}" ] && [ "$(process_start "${ids[i]}")" = "${starts[i]}" ] &&
        kill -s "$signal" "${ids[i]}" 2>/dev/null
    done
    for _ in $(seq 1 50); do
      left=0
      for ((i = 0; i < ${#ids[@]}; i++)); do
        [ -n "${starts[i]}" ] && [ "$(process_start "${ids[i]}")" = "${starts[i]}" ] && left=1
      done
      [ $left -eq 0 ] && break 2
      sleep 0.1
    done
  done
  rm -rf "$1"
}
# Opened for reading and writing, the pipe opens at once, and the watcher's end opens at once
# too: there is no moment at which either waits for the other.
mkfifo "$WORK/watch"
exec 9<>"$WORK/watch"
watch_demo "$WORK" <"$WORK/watch" 9>&- &
WATCH_PID=$!
rm -f "$WORK/watch"
watched() { # pids: handed to the watcher
  local pid
  for pid in "$@"; do echo "$pid" >&9; done
}

stop_pid() {
  if [ -n "$1" ] && kill -0 "$1" 2>/dev/null; then
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
  fi
}
# The dev server, then the copy of its error lines, which ends by itself with the server.
stop_server() {
  stop_pid "$SERVER_PID"
  SERVER_PID=""
  if [ -n "$SERVER_TEE_PID" ]; then wait "$SERVER_TEE_PID" 2>/dev/null || true; fi
  SERVER_TEE_PID=""
}
cleanup() {
  stop_pid "$LAUNCHER_PID"
  stop_pid "$TEE_PID"
  stop_server
  stop_pid "$KEYRING_PID"
  stop_pid "$BUS_PID"
  rm -rf "$WORK"
  # The watcher finds nothing left to stop; the demo ends after it.
  exec 9>&-
  wait "$WATCH_PID" 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A dev server configuration of the samples, on this run's ports.
server_config() { # sample file
  sed -e "s/18700/$PORT/g" -e "s/18701/$LOGIN_PORT/g" "$1" >"$WORK/devserver.json"
}

mkdir -p "$WORK/files" "$WORK/writable"
if [ $POPUPS -eq 1 ]; then
  server_config "$ROOT/samples/devserver/popups.json"
else
  server_config "$ROOT/samples/devserver/demo.json"
fi

# The app ships launcherkit without a manifest of its own, which the update counts as version
# 0.0.9, the placeholder of a first install ("remote version 1.0.1, local 0.0.9" in the log);
# the server offers 1.0.1, whose English table names the language chooser differently, so the
# screen shows that the update took effect.
VERSION=1.0.1
echo "== packing launcherkit $VERSION into the dev server's files"
cp -r "$ROOT/assets/src/launcherkit" "$WORK/launcherkit-$VERSION"
sed -i 's/"translate": "Select language"/"translate": "Select language (package 1.0.1)"/' \
  "$WORK/launcherkit-$VERSION/res/i18n/en.json"
# A signing key of this run only: it signs the lobby and the launcher package, and its
# public key goes into the packaging configuration of a copy of the app's resources.
echo "== packing the sample lobby (hall 1.0.0) with a new signing key"
"$BUILD/tools/launcher-pack" --source "$BUILD/samples/hall/package" --out "$WORK/files" \
  --module hall --version 1.0.0 --url "http://127.0.0.1:$PORT/files/" \
  --new-key "$WORK/demo-key.pem" >"$WORK/pack-hall.txt"
PUBLIC_KEY=$(sed -n 's/^HotUpdatePublicKey: //p' "$WORK/pack-hall.txt")
[ -n "$PUBLIC_KEY" ] || { echo "demo: the pack tool printed no public key"; exit 1; }
"$BUILD/tools/launcher-pack" --source "$WORK/launcherkit-$VERSION" --out "$WORK/files" \
  --module launcherkit --version "$VERSION" --url "http://127.0.0.1:$PORT/files/" \
  --key "$WORK/demo-key.pem" >/dev/null
cp -r "$ROOT/assets" "$WORK/resources"
sed -i "0,/{/s|{|{\n  \"HotUpdatePublicKey\": \"$PUBLIC_KEY\",|" \
  "$WORK/resources/src/bootstrap/src/BuildConfig.json"
sed -i "s/18700/$PORT/g" "$WORK/resources/src/bootstrap/src/BuildConfig.json"
echo "== HotUpdatePublicKey of this run: $PUBLIC_KEY"

# The remembered password lives in the Secret Service: a private session bus and an unlocked
# keyring of the demo's own, in a home of its own, stopped at the end. Without them the
# launcher says once that it remembers no password.
if command -v dbus-daemon >/dev/null && command -v gnome-keyring-daemon >/dev/null; then
  mkdir -p "$WORK/home/run" && chmod 700 "$WORK/home/run"
  export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data" XDG_RUNTIME_DIR="$WORK/home/run"
  cat >"$WORK/bus.conf" <<CONF
<busconfig><type>session</type><listen>unix:dir=$WORK</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
CONF
  mkfifo "$WORK/bus.addr"
  dbus-daemon --config-file="$WORK/bus.conf" --nofork --print-address=1 >"$WORK/bus.addr" 9>&- &
  BUS_PID=$!
  watched "$BUS_PID"
  read -r DBUS_SESSION_BUS_ADDRESS <"$WORK/bus.addr"
  export DBUS_SESSION_BUS_ADDRESS
  printf 'launcher-demo' | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >/dev/null 2>&1 9>&- &
  KEYRING_PID=$!
  watched "$KEYRING_PID"
  sleep 0.5
  echo "== a private keyring for the remembered password (bus $DBUS_SESSION_BUS_ADDRESS)"
fi

# The dev server on this run's configuration. Its error lines are shown and kept, so that a
# port it could not listen on is named.
start_server() {
  check_ports
  rm -f "$WORK/port" "$WORK/devserver-stderr" "$WORK/devserver-stderr.txt"
  mkfifo "$WORK/devserver-stderr"
  tee "$WORK/devserver-stderr.txt" <"$WORK/devserver-stderr" >&2 9>&- &
  SERVER_TEE_PID=$!
  "$BUILD/tools/launcher-devserver" --config "$WORK/devserver.json" --port-file "$WORK/port" \
    2>"$WORK/devserver-stderr" 9>&- &
  SERVER_PID=$!
  watched "$SERVER_TEE_PID" "$SERVER_PID"
  local taken
  for _ in $(seq 1 100); do
    [ -s "$WORK/port" ] && break
    if ! kill -0 "$SERVER_PID" 2>/dev/null; then
      wait "$SERVER_TEE_PID" 2>/dev/null || true
      taken=$(sed -n -e 's/.*listen on [^ ]*:\([0-9][0-9]*\): address already in use.*/\1/p' \
        -e 's/.*cannot listen on [^ ]*:\([0-9][0-9]*\)$/\1/p' "$WORK/devserver-stderr.txt" | head -n 1)
      if [ -n "$taken" ]; then port_taken "$taken"; fi
      echo "demo: the dev server did not start"
      exit 1
    fi
    sleep 0.05
  done
}

echo "== starting the dev server (navigation, statistics, files, login server) on 127.0.0.1:$PORT"
start_server
echo "== started: dev server pid $SERVER_PID, D-Bus pid ${BUS_PID:-none}, keyring pid ${KEYRING_PID:-none}"

if [ $WINDOW -eq 1 ]; then
  echo "== the launcher in a window, fresh writable area $WORK/writable: pick a language;"
  if [ $POPUPS -eq 1 ]; then
    echo "== the login server refuses the first start's guest login: OK on the refusal, then"
    echo "== the password popup (demo1234, demopass1) or its registration popup"
  else
    echo "== the first start then logs in as a guest by itself and shows the sample lobby"
  fi
  echo "== closing the window ends the demo"
  # The launcher's own error lines are kept as well as shown, so that a window that could not
  # be opened is told apart from other failures.
  mkfifo "$WORK/launcher-stderr"
  tee "$WORK/launcher-stderr.txt" <"$WORK/launcher-stderr" >&2 9>&- &
  TEE_PID=$!
  watched "$TEE_PID"
  # In the background and waited for, so that Ctrl-C or a TERM to this script is handled at
  # once and the cleanup ends the launcher with the rest.
  "$BUILD/src/launcher" --resources "$WORK/resources" --writable "$WORK/writable" --window \
    ${LAUNCHER_ARGS[@]+"${LAUNCHER_ARGS[@]}"} 2>"$WORK/launcher-stderr" 9>&- &
  LAUNCHER_PID=$!
  watched "$LAUNCHER_PID"
  echo "== started: launcher pid $LAUNCHER_PID"
  set +e
  wait "$LAUNCHER_PID"
  status=$?
  set -e
  LAUNCHER_PID=""
  wait "$TEE_PID" 2>/dev/null || true
  TEE_PID=""
  # The launcher's line says why the window could not be opened; the demo ends as without a
  # display.
  if [ $status -eq 1 ] &&
    grep -q -e '^launcher: no display for a window' -e '^launcher: cannot open a window' \
      "$WORK/launcher-stderr.txt"; then
    exit 2
  fi
  echo "== the launcher exited with $status"
  exit $status
fi

# Pictures of every screen (a PNG whenever the picture changed) stay after the demo, in a
# folder of this run's own below demo-screens/ (first/, second/ and third/ in it), named by
# the time of the run and its process id. A run holds a lock on its folder's ".running" for
# as long as it runs (the lock goes with the run however it ends, a kill included); the
# folders of runs that have ended are removed here, so the pictures of a demo stay until the
# next one starts, as they always have, and those of a demo that still runs stay with it.
# The folders of an older demo, first/ and the others right below demo-screens/, go too. The
# lock on demo-screens/.lock keeps two starting runs from seeing each other's folder before
# its lock is taken. Links are left alone: what they point to is not the demo's.
SCREENS_ROOT="$BUILD/demo-screens"
SCREENS="$SCREENS_ROOT/$(date +%Y%m%d-%H%M%S)-$$"
mkdir -p "$SCREENS_ROOT"
{
  if ! flock -w 60 7; then
    echo "demo: $SCREENS_ROOT stays locked by another demo; its pictures cannot be set up" >&2
    exit 1
  fi
  for old in "$SCREENS_ROOT"/*; do
    [ -d "$old" ] && [ ! -L "$old" ] || continue
    if [ -e "$old/.running" ] && ! flock -n "$old/.running" true; then continue; fi
    # Pictures of an earlier demo that cannot be removed are no reason to stop this one.
    rm -rf "$old" 2>/dev/null || echo "demo: cannot remove $old (an earlier demo's pictures)" >&2
  done
  mkdir "$SCREENS"
  # The launchers of the run inherit the lock, so a folder stays while anything of the run
  # may still write to it.
  exec 8>"$SCREENS/.running"
  flock 8
} 7>"$SCREENS_ROOT/.lock"
# One start of the launcher, in the background and waited for, so that Ctrl-C or a TERM to
# this script is handled at once and the watcher knows the launcher.
run_launcher() { # launcher options...
  "$BUILD/src/launcher" --resources "$WORK/resources" --writable "$WORK/writable" "$@" 9>&- &
  LAUNCHER_PID=$!
  watched "$LAUNCHER_PID"
  echo "== started: launcher pid $LAUNCHER_PID"
  set +e
  wait "$LAUNCHER_PID"
  status=$?
  set -e
  LAUNCHER_PID=""
  echo "== the launcher exited with $status"
}
run_headless() { # name of the picture folder
  run_launcher --print-scene --choose-language en --seconds "${DEMO_SECONDS:-8}" \
    --screenshot "$SCREENS/$1"
}

echo "== first start (headless, fresh writable area $WORK/writable)"
run_headless first
[ $status -eq 0 ] || exit $status
if [ -f "$WORK/writable/hotfix.json" ]; then
  echo "== the hot-update record (hotfix.json):"
  cat "$WORK/writable/hotfix.json"; echo
fi
echo "== second start: everything is recorded, so no download and no chooser"
rm -f "$WORK"/writable/*GAME_LOG.txt
run_headless second
echo "== third start: the login server refuses guests; an input script registers an account"
echo "== in the popups and logs in with it (samples/input/register-then-login.txt)"
stop_server
server_config "$ROOT/samples/devserver/popups.json"
start_server
run_launcher --input "$ROOT/samples/input/register-then-login.txt" \
  --seconds "${DEMO_INPUT_SECONDS:-12}" --screenshot "$SCREENS/third"
if [ -f "$WORK/writable/download/apk.cfg" ]; then
  echo "== stored navigation configuration (download/apk.cfg):"
  cat "$WORK/writable/download/apk.cfg"; echo
fi
for log in "$WORK"/writable/*GAME_LOG.txt; do
  [ -f "$log" ] || continue
  echo "== the package's log file ($(basename "$log")):"
  cat "$log"
done
echo "== pictures of the screens: $SCREENS/first/, second/ and third/ (one PNG per change)"
exit $status
