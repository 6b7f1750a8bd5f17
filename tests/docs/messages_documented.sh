#!/bin/sh
# Every message kelvarin and kelvarin-strict can print on standard error
# must be documented, word for word, in the DIAGNOSTICS section of its
# manual page, the one home of the messages (the README points there).
# Each program keeps its messages in one table, src/messages.h and
# src/strict/messages.h: every string there is cut at its printf
# conversions into fixed pieces, and each piece of four or more characters
# must be in the DIAGNOSTICS section. A message written past the table
# fails the check too.
#
#   messages_documented.sh <repository root>
set -u
root=$1
src=$root/src

# The fixed pieces of the strings of a message table, one a line.
message_pieces() {
    grep -o '"[^"]*"' "$1" | sed 's/^"//; s/"$//; s/\\n$//' |
        sed 's/%[a-z]*/\n/g' | sed 's/^ *//; s/ *$//' | awk 'length($0) >= 4' | sort -u
}

# kelvarin writes to standard error only from its table: no literal at
# fatal_exit, and no words in a literal format of a write to stderr,
# elsewhere (checked.h's report of a failed internal check, a bug in
# kelvarin, is no message).
stray=$(grep -n -E -e 'fatal_exit\("' -e 'stderr, "[^"]*[A-Za-z]{3}' "$src"/*.h "$src"/*.cpp |
    grep -v "^$src/checked.h:")
if [ -n "$stray" ]; then
    echo "FAIL: messages outside src/messages.h:"
    printf '%s\n' "$stray"
    exit 1
fi

# The DIAGNOSTICS section of a manual page as text: macro names, quotes,
# font changes and the escapes used for plain characters removed.
diagnostics_text() {
    sed -n '/^\.SH DIAGNOSTICS/,/^\.SH /p' "$1" |
        sed -e 's/^\.[A-Za-z]* *//' -e 's/"//g' -e 's/\\f[BIRP]//g' \
            -e 's/\\-/-/g' -e 's/\\ / /g' -e 's/\\%//g' -e "s/\\\\(aq/'/g" \
            -e 's/\\e/\\/g'
}

# Every line of $1 must be in the text $2 (the DIAGNOSTICS of page $3);
# prints each missing one, and "$4" with their count when none is.
all_documented() {
    printf '%s\n' "$1" | {
        fail=0
        while IFS= read -r msg; do
            if ! printf '%s\n' "$2" | grep -qF -- "$msg"; then
                echo "FAIL: not in DIAGNOSTICS of $3: $msg"
                fail=1
            fi
        done
        [ "$fail" -eq 0 ] && echo "$(printf '%s\n' "$1" | grep -c .) $4"
        exit $fail
    }
}

status=0
man=$root/man/kelvarin.1
man_text=$(diagnostics_text "$man")
if [ -z "$man_text" ]; then
    echo "FAIL: no DIAGNOSTICS section in $man"
    exit 1
fi
# Seven pieces: five fatal messages, the syntax error and its report's
# "error:"; fewer means the table is no longer read as written.
pieces=$(message_pieces "$src/messages.h")
count=$(printf '%s\n' "$pieces" | grep -c .)
if [ "$count" -lt 7 ]; then
    echo "FAIL: found only $count message pieces in $src/messages.h"
    printf '%s\n' "$pieces"
    exit 1
fi
all_documented "$pieces" "$man_text" "$man" "kelvarin message pieces documented" || status=1

# kelvarin-strict: every string in src/strict/messages.h, cut at its printf
# conversions into fixed pieces; each piece of four or more characters must
# be in the DIAGNOSTICS section of kelvarin-strict.1.
strict_man=$root/man/kelvarin-strict.1
strict_text=$(diagnostics_text "$strict_man")
pieces=$(message_pieces "$src/strict/messages.h")
strict_count=$(printf '%s\n' "$pieces" | grep -c .)
if [ "$strict_count" -lt 20 ]; then
    echo "FAIL: found only $strict_count message pieces in $src/strict/messages.h"
    exit 1
fi
all_documented "$pieces" "$strict_text" "$strict_man" "kelvarin-strict message pieces documented" || status=1
exit $status
