#!/usr/bin/env bash
# Holds the module's cost per packet: counts the instructions of one packet of
# each named row with callgrind (the same figure on every machine with the same
# compiler, whatever its load) and fails when a row is over its budget.
#
#   check_instruction_budget.sh DRIVER ROW=MAX [ROW=MAX ...]
#
# DRIVER is fenwatch_rows. Each row runs N and 2N packets after the same set-up;
# the difference over N is one packet's work. Without valgrind the check is
# skipped (exit 77, which CTest reports as skipped).
set -uo pipefail

driver=$1
shift
command -v valgrind >/dev/null || { echo "valgrind is not installed: skipped"; exit 77; }
n=500
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

count() {
  local out="$work/$1.$2"
  valgrind --tool=callgrind --callgrind-out-file="$out" --dump-instr=no \
    "$driver" --row "$1" --iterations "$2" >/dev/null 2>"$out.log" || { cat "$out.log" >&2; return 1; }
  awk '/^(summary|totals):/ {print $2; exit}' "$out"
}

status=0
for budget in "$@"; do
  row=${budget%%=*}
  max=${budget#*=}
  one=$(count "$row" "$n") && two=$(count "$row" $((2 * n))) || { status=1; continue; }
  per=$(( (two - one + n / 2) / n ))
  if [ "$per" -le "$max" ]; then
    printf '%-16s %6d instructions (budget %d)\n' "$row" "$per" "$max"
  else
    printf '%-16s %6d instructions: OVER the budget of %d\n' "$row" "$per" "$max"
    status=1
  fi
done
exit "$status"
