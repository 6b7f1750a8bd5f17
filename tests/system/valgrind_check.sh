#!/bin/sh
# Runs the kelvarin binary under valgrind's memcheck over a generated dump of
# about 1000 rows and over inputs that stop at a syntax error. Fails on any
# memory error and on any definitely or indirectly lost block. Without
# valgrind it exits with 77 (skipped), or fails under KELVARIN_REQUIRE_ALL=1.
#
# usage: tests/system/valgrind_check.sh [KELVARIN_BINARY]
#   (default: build/kelvarin under the repository root)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=${1:-$root/build/kelvarin}
gendump=$root/tools/gendump

. "$(dirname "$0")/../skip.sh"
command -v valgrind >/dev/null || skip "valgrind_check: valgrind not found (Debian: valgrind)"
[ -x "$bin" ] || { echo "valgrind_check: not an executable: $bin" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head='INSERT INTO `bugs` (`id`, `lon`, `lat`, `text`, `type`, `last_changed`, `date_created`, `nearby_place`) VALUES'
row="(1,13.5,52.25,'a & b<br />c \\'d\\'',0,'2012-03-04 05:06:07','2012-01-01 00:00:00','x\\\\y')"
long=$(awk 'BEGIN { for (i = 0; i < 2000; i++) printf "0123456789abcdefghi&" }')

python3 "$gendump" --seed 2 --size 340K --rows-per-line 7 >"$work/dump.sql" 2>"$work/gendump.err"
cat "$work/gendump.err"
printf '%s %s;\n\n' "$head" "$row" >"$work/blank_line.sql"
printf '%s %s;' "$head" "$row" >"$work/no_final_newline.sql"
printf '%s %s,(2,1,2,'"'"'partial row'"'"',0,'"'"'t' "$head" "$row" >"$work/end_inside_row.sql"
printf '%s %s,(2,1,2,"dq",0,'"'"'a'"'"','"'"'b'"'"','"'"'c'"'"');\n' "$head" "$row" >"$work/double_quotes.sql"
printf '%s %s,(2,1,2,'"'"'%s'"'"',0,'"'"'a'"'"','"'"'b'"'"');\n' "$head" "$row" "$long" >"$work/long_value_seven_values.sql"

failed=0
for input in dump blank_line no_final_newline end_inside_row double_quotes long_value_seven_values; do
    log=$work/$input.log
    status=0
    valgrind --leak-check=full --errors-for-leak-kinds=definite,indirect \
        --error-exitcode=1 --log-file="$log" \
        "$bin" <"$work/$input.sql" >"$work/$input.osm" 2>"$work/$input.err" || status=$?
    lost=$(grep -E '(definitely|indirectly) lost: [1-9]' "$log" || true)
    if [ "$status" -ne 0 ] || [ -n "$lost" ] || ! grep -q 'ERROR SUMMARY: 0 errors' "$log"; then
        echo "FAIL $input (status $status)"
        cat "$log"
        failed=1
    else
        echo "ok   $input: $(grep -c '^  <node ' "$work/$input.osm") nodes, stderr: $(head -c 60 "$work/$input.err" | tr '\n' '|')"
    fi
done
exit $failed
