#!/bin/sh
# report_addresses.sh PROGRAM ADDR2LINE OBJDUMP SOURCE RUN...: runs the fault program PROGRAM
# (through the command RUN..., e.g. wine) and maps the back-trace of each report with
# addr2line, as docs/fatal-report.md tells a user to: every offset plus the image base must
# name the routine it was taken in and the source line that failed or made the call.
program=$1 addr2line=$2 objdump=$3 source=$4
shift 4
# The run command, quoted for eval.
run=""
for word in "$@"; do
  run="$run '$(printf '%s' "$word" | sed "s/'/'\\\\''/g")'"
done

image_base=$("$objdump" -p "$program" | sed -n 's/^ImageBase[[:space:]]*\([0-9a-fA-F]*\)$/\1/p')
[ -n "$image_base" ] || { echo "no ImageBase in $program"; exit 1; }

failures=0
# check ARGUMENTS EXPECTED...: each EXPECTED is "routine=text on its source line", one for
# each back-trace line; a first EXPECTED of "..." lets the trace begin with any lines (those
# in the C++ runtime).
check() {
  arguments=$1
  shift
  any_first=false
  if [ "$1" = "..." ]; then
    any_first=true
    shift
  fi
  # No output at all and not the report's status: wine did not start the program (the report
  # always ends with 217), which is tried again; a report of any other kind is final.
  attempt=1
  while :; do
    raw=$(
      eval "$run \"\$program\" $arguments"
      echo "exit $?"
    )
    status=$(printf '%s\n' "$raw" | tail -n 1 | cut -d' ' -f2)
    report=$(printf '%s\n' "$raw" | sed '$d' | tr -d '\r')
    if [ -n "$report" ] || [ "$status" = 217 ] || [ "$attempt" -ge 3 ]; then
      break
    fi
    echo "$arguments: no output and status $status: wine did not start the program; running it" \
      "again ($((attempt + 1)) of 3)" >&2
    attempt=$((attempt + 1))
  done
  offsets=$(printf '%s\n' "$report" | sed -n 's/^  \$\([0-9A-F]\{8\}\)$/\1/p')
  found=$(printf '%s\n' "$offsets" | grep -c .)
  if $any_first && [ "$found" -gt $# ]; then
    offsets=$(printf '%s\n' "$offsets" | tail -n $#)
    found=$#
  fi
  if [ "$found" -ne $# ]; then
    echo "$arguments: $found back-trace lines, wanted $#:"
    printf '%s\n' "$report"
    failures=$((failures + 1))
    return
  fi
  for offset in $offsets; do
    address=$(printf '0x%X' $((0x$image_base + 0x$offset)))
    want=$1
    shift
    routine=${want%%=*}
    text=${want#*=}
    answer=$("$addr2line" -f -C -e "$program" "$address")
    name=$(printf '%s\n' "$answer" | sed -n 1p)
    place=$(printf '%s\n' "$answer" | sed -n 2p)
    line=$(printf '%s\n' "$place" | sed -n 's/^.*:\([0-9][0-9]*\).*$/\1/p')
    line_text=""
    [ -n "$line" ] && line_text=$(sed -n "${line}p" "$source")
    matches=false
    case $name in *"$routine"*) case $line_text in *"$text"*) matches=true ;; esac ;; esac
    if ! $matches; then
      echo "$arguments: \$$offset ($address) maps to $name at $place, \"$line_text\";" \
        "wanted $routine at a line with \"$text\""
      failures=$((failures + 1))
    fi
  done
}

check null-write 'run_fault=*target = 1'
check divide 'run_fault=dividend / divisor'
check deep 'write_null=*target = 1' 'call_two_down=write_null_through()' \
  'call_three_down=call_two_down_through()' 'run_fault=call_three_down_through()'
check console 'run_fault=app::fatal_report('
# The overflow itself may be met by any instruction of recurse(); the 16 callers listed are
# its own recursions.
set -- recurse 'recurse='
while [ $# -lt 18 ]; do set -- "$@" 'recurse=recurse_through(depth + 1)'; done
check "$@"
check 'alloc 1125899906842624' ... 'run_fault=new char['
check throw ... 'run_fault=throw std::runtime_error'
check caught 'main=app::fatal_report('
check raise ... 'run_fault=RaiseException('
check abort ... 'run_fault=std::abort()'

if [ "$failures" -gt 0 ]; then
  echo "$failures back-trace lines do not map to their source lines"
  exit 1
fi
echo "every back-trace address maps to its routine and source line"
