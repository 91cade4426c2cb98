#!/bin/sh
# pty_run_retry.sh PTY_RUN WORK: pty_run starts a program again only when it found no working
# console (status 75) or failed having written nothing (wine never started it), three times
# at most, and never after any other status.
set -u
pty_run=$1
work=$2
mkdir -p "$work"
fail() {
  echo "pty_run_retry: $*" >&2
  exit 1
}
# Exits with the statuses given, one a run, counting the runs in $work/runs; it writes a line
# first, as a test program does, unless the status is given as sN (silent).
program="$work/statuses.sh"
cat >"$program" <<'SCRIPT'
#!/bin/sh
runs=$(cat "$1/runs" 2>/dev/null || echo 0)
runs=$((runs + 1))
echo "$runs" >"$1/runs"
shift
eval "status=\${$runs:-0}"
case $status in
  s*) status=${status#s} ;;
  *) echo "run $runs" ;;
esac
exit "$status"
SCRIPT
chmod +x "$program"

check() { # expected-status expected-runs statuses...
  want_status=$1
  want_runs=$2
  shift 2
  rm -f "$work/runs"
  "$pty_run" 24 80 "$program" "$work" "$@" >"$work/output" 2>/dev/null
  status=$?
  runs=$(cat "$work/runs")
  [ "$status" -eq "$want_status" ] && [ "$runs" -eq "$want_runs" ] ||
    fail "statuses $*: exit $status after $runs runs, not $want_status after $want_runs"
}
check 0 2 75 0    # no console, then the test passes
check 1 2 75 1    # no console, then the test fails: that failure stands
check 75 3 75 75 75 0  # three times at most
check 1 1 1 0     # a failing test is never run again
check 0 1 0
check 0 2 s1 0    # failed having written nothing: wine never started it
check 1 3 s1 s1 s1 0  # three times at most, and the last status stands
check 0 1 s0      # nothing written but passed: done
# The program's output reaches pty_run's caller.
check 1 1 1
[ "$(cat "$work/output")" = "run 1" ] || fail "the program's output did not pass through"
echo "pty_run_retry: all passed"
