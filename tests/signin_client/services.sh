#!/usr/bin/env bash
# The services of the sign-in tests, started once and shared by every test process of a run.
#   services.sh start DIR MODULES  a private D-Bus session with an unlocked keyring, then as "web"
#   services.sh web DIR MODULES [OWNER]
#                                  a test authority and a certificate for 127.0.0.1, the identity service
#                                  (its packages in MODULES) and the hostile service
#   services.sh stop DIR           stops what DIR holds and removes DIR
# The services end with the process OWNER where one is given, else at "stop".
# Once ready, DIR/bus.env holds the session's variables (start) and DIR/web.env the services' origins.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
what=${1:?start, web or stop}
dir=${2:?the services folder}
owner=${4:-}

stop() {
  if [ -f "$dir/pids" ]; then
    while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$dir/pids"
  fi
  rm -rf "$dir"
}

# Runs a service in the background with its standard input held open (the services end when it closes).
serve() {
  local name=$1
  shift
  mkfifo "$dir/$name.in"
  if [ -n "$owner" ]; then
    setsid tail -f /dev/null --pid="$owner" </dev/null >"$dir/$name.in" 2>/dev/null &
  else
    setsid sleep infinity </dev/null >"$dir/$name.in" 2>/dev/null &
  fi
  echo $! >>"$dir/pids"
  setsid "$@" <"$dir/$name.in" >"$dir/$name.out" 2>"$dir/$name.log" &
  echo $! >>"$dir/pids"
  echo $! >"$dir/$name.pid"
}

# Waits for a service's "listening ..." line and prints it.
listening() {
  local name=$1 pid
  pid=$(cat "$dir/$name.pid")
  for _ in $(seq 450); do
    if grep -q '^listening' "$dir/$name.out"; then
      grep -m 1 '^listening' "$dir/$name.out"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}

bus() {
  mkdir -p -m 700 "$dir/data" "$dir/run"
  export XDG_DATA_HOME="$dir/data" XDG_RUNTIME_DIR="$dir/run"
  dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$dir/bus.address" 4>>"$dir/pids" \
    </dev/null >"$dir/bus.log" 2>&1
  DBUS_SESSION_BUS_ADDRESS=$(cat "$dir/bus.address")
  export DBUS_SESSION_BUS_ADDRESS
  printf 'tenvo-test' | setsid gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$dir/keyring.log" 2>&1 &
  echo $! >>"$dir/pids"
  # ready once the secret service answers on the bus
  for _ in $(seq 100); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.ListNames 2>/dev/null |
      grep -q org.freedesktop.secrets; then
      break
    fi
    sleep 0.1
  done
  {
    echo "export TENVO_PRIVATE_BUS=1"
    echo "export DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS'"
    echo "export XDG_RUNTIME_DIR='$XDG_RUNTIME_DIR'"
  } >"$dir/bus.env"
}

web() {
  local modules=${1:?the folder of the identity service packages}
  if [ ! -d "$modules/oidc-provider" ]; then
    echo "services: the identity service's packages are missing in $modules; run scripts/setup" >&2
    return 1
  fi
  (
    cd "$dir" &&
      openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem -days 1 \
        -subj "/CN=Tenvo test authority" &&
      openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out server.csr \
        -subj "/CN=127.0.0.1" &&
      printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >ext.cnf &&
      openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 1 \
        -extfile ext.cnf
  ) >"$dir/openssl.log" 2>&1 || {
    cat "$dir/openssl.log" >&2
    return 1
  }
  export TENVO_TEST_CERT="$dir/server.pem" TENVO_TEST_KEY="$dir/server.key" TENVO_TEST_CLIENT_ID=tenvoTestClient000001
  # the identity service runs from the folder, beside a link to its packages
  ln -s "$modules" "$dir/node_modules" && cp "$here/provider/server.mjs" "$dir/server.mjs" || return 1
  serve hostile node "$here/hostile/hostile.mjs"
  local hostile provider
  # Loading the packages can take long on a busy machine, and now and then a node never reaches its
  # listening line: start it once more.
  for attempt in 1 2 3; do
    serve "provider$attempt" node "$dir/server.mjs"
    provider=$(listening "provider$attempt") && break
    kill "$(cat "$dir/provider$attempt.pid")" 2>/dev/null || true
    if [ "$attempt" = 3 ]; then
      echo "services: the identity service did not come up:" >&2
      cat "$dir/provider$attempt.log" >&2
      return 1
    fi
  done
  hostile=$(listening hostile) || {
    echo "services: the hostile service did not come up:" >&2
    cat "$dir/hostile.log" >&2
    return 1
  }
  read -r _ home away plain <<<"$hostile"
  {
    echo "provider=https://127.0.0.1:${provider#listening }"
    echo "hostile_home=https://127.0.0.1:$home"
    echo "hostile_away=https://127.0.0.1:$away"
    echo "hostile_plain=http://127.0.0.1:$plain"
  } >"$dir/web.env.part"
  mv "$dir/web.env.part" "$dir/web.env"
}

case $what in
  start | web)
    # what an earlier run left in the folder goes first
    stop
    mkdir -p -m 700 "$dir"
    if [ "$what" = start ]; then bus; fi
    web "${3:-}" || {
      stop
      exit 1
    }
    ;;
  stop) stop ;;
  *)
    echo "services: unknown command $what" >&2
    exit 2
    ;;
esac
