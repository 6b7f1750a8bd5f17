#!/bin/sh
# The README keeps no reference of its own: it points into the manual pages
# ("kelvarin(1), section DIAGNOSTICS", "kelvarin-strict(1), sections INPUT
# and OPTIONS"). Every section a pointer names must be a section (.SH) of
# that page, so that renaming or dropping a section cannot leave the
# README pointing at nothing.
#
#   pointers_resolve.sh <repository root>
set -u
root=$1
readme=$root/README.md
name='[A-Z][A-Z ]*[A-Z]'

pointers=$(tr '\n' ' ' < "$readme" | sed 's/  */ /g' |
    grep -oE "kelvarin(-strict)?\(1\), sections? $name( and $name)?")
count=$(printf '%s\n' "$pointers" | grep -c .)
# The README points at the reference sections of both pages; far fewer
# pointers than that means the pattern above no longer matches its wording.
if [ "$count" -lt 10 ]; then
    echo "FAIL: found only $count pointers into the manual pages in $readme:"
    printf '%s\n' "$pointers"
    exit 1
fi

fail=0
printf '%s\n' "$pointers" | {
    while IFS= read -r pointer; do
        page=$root/man/${pointer%%(1)*}.1
        sections=$(printf '%s\n' "${pointer#*, section}" | sed 's/^s\{0,1\} //; s/ and /\n/')
        while IFS= read -r section; do
            if ! grep -qx "\.SH \"\{0,1\}$section\"\{0,1\}" "$page"; then
                echo "FAIL: $readme points to \"$pointer\", but $page has no section $section"
                fail=1
            fi
        done <<SECTIONS
$sections
SECTIONS
    done
    [ "$fail" -eq 0 ] && echo "$count pointers into the manual pages resolve"
    exit $fail
}
