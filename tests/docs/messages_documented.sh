#!/bin/sh
# Every message kelvarin can print on standard error must be documented,
# word for word, in the DIAGNOSTICS section of its manual page, the one
# home of the messages (the README points there). The messages are
# taken from the sources: the arguments of fatal_exit(), the string
# literals that start with "error: " (a trailing "%s" is the variable part
# and is cut off), and for the "error: %s %s" format of the syntax error
# report each text that report_syntax_error() is called with.
#
#   messages_documented.sh <repository root>
set -u
root=$1
src=$root/src
man=$root/man/kelvarin.1

messages=$(
    grep -ho 'fatal_exit("[^"]*")' "$src"/*.cpp |
        sed 's/^fatal_exit("//; s/")$//'
    grep -ho '"error: [^"]*"' "$src"/*.cpp | sed 's/^"//; s/"$//; s/\\n$//' |
        while IFS= read -r fmt; do
            if [ "$fmt" = 'error: %s %s' ]; then
                grep -ho 'report_syntax_error([a-z_]*, "[^"]*")' "$src"/*.cpp |
                    sed 's/^report_syntax_error([a-z_]*, "//; s/")$//; s/^/error: /'
            else
                printf '%s\n' "$fmt" | sed 's/ *%s$//'
            fi
        done
)
messages=$(printf '%s\n' "$messages" | sort -u)

# The program has six messages (three of the scanner, the syntax error,
# memory exhaustion, a failed write); fewer means the extraction above no
# longer matches the sources.
count=$(printf '%s\n' "$messages" | grep -c .)
if [ "$count" -lt 6 ]; then
    echo "FAIL: found only $count messages in $src:"
    printf '%s\n' "$messages"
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
man_text=$(diagnostics_text "$man")
if [ -z "$man_text" ]; then
    echo "FAIL: no DIAGNOSTICS section in $man"
    exit 1
fi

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
all_documented "$messages" "$man_text" "$man" "messages documented" || status=1

# kelvarin-strict: every string in src/strict/messages.h, cut at its printf
# conversions into fixed pieces; each piece of four or more characters must
# be in the DIAGNOSTICS section of kelvarin-strict.1.
strict_man=$root/man/kelvarin-strict.1
strict_text=$(diagnostics_text "$strict_man")
pieces=$(grep -o '"[^"]*"' "$src/strict/messages.h" | sed 's/^"//; s/"$//; s/\\n$//' |
    sed 's/%[a-z]*/\n/g' | sed 's/^ *//; s/ *$//' | awk 'length($0) >= 4' | sort -u)
strict_count=$(printf '%s\n' "$pieces" | grep -c .)
if [ "$strict_count" -lt 20 ]; then
    echo "FAIL: found only $strict_count message pieces in $src/strict/messages.h"
    exit 1
fi
all_documented "$pieces" "$strict_text" "$strict_man" "kelvarin-strict message pieces documented" || status=1
exit $status
