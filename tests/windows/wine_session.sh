#!/bin/sh
# wine_session.sh start|stop WINE_RUN PREFIX: one wine server for a whole run of the Windows
# tests, in the wine prefix PREFIX, with WINE_RUN (cmake/wine-run) to run wine's programs.
#
#   start   ends a server left on PREFIX by an earlier run and waits until it is gone, starts
#           a persistent server, then makes or updates the prefix with wineboot --init; wine's
#           own processes (services, devices, the console hosts' server) then stay up until
#           stop, instead of starting and ending between two tests
#   stop    ends the server and every wine process on PREFIX, and waits until they are gone
#
# Debian's wineserver ends as soon as its last program ends (-p0): a test starting just then
# meets a server on its way out, or a console whose host is going. Only wine failing to start
# is tried again here, and says so naming wine; the tests themselves are never retried.
set -u
[ $# -eq 3 ] || {
  echo "usage: wine_session.sh start|stop WINE_RUN PREFIX" >&2
  exit 2
}
action=$1
wine_run=$2
prefix=$3
WINEPREFIX=$prefix
export WINEPREFIX
server=$(command -v wineserver || true)
[ -n "$server" ] || server=/usr/lib/wine/wineserver64
[ -x "$server" ] || {
  echo "wine_session: wine's server (wineserver) is not installed: apt-get install wine wine64" >&2
  exit 1
}

case $action in
  start)
    mkdir -p "$prefix"
    "$server" -k 2>/dev/null
    "$server" -w
    # The server and wine's own processes outlive this script: they must not hold its output
    # open, or whoever reads it (CTest) waits for them. What they say goes to a file.
    log=$prefix/wine_session.log
    tries=3
    try=1
    while :; do
      if "$server" -p </dev/null >"$log" 2>&1 &&
        "$wine_run" "$prefix" wineboot --init </dev/null >>"$log" 2>&1; then
        exit 0
      else
        status=$?
      fi
      cat "$log" >&2
      if [ "$try" -ge "$tries" ]; then
        echo "wine_session: wine itself did not start in $prefix ($tries tries, the last" \
          "exited with status $status); no Windows test can run" >&2
        exit 1
      fi
      echo "wine_session: wine did not start (wineserver -p, then wineboot --init: status" \
        "$status); ending its server and trying again ($try of $tries)" >&2
      "$server" -k 2>/dev/null
      "$server" -w
      try=$((try + 1))
    done
    ;;
  stop)
    "$server" -k 2>/dev/null
    "$server" -w
    exit 0
    ;;
  *)
    echo "wine_session: unknown action $action" >&2
    exit 2
    ;;
esac
