#!/bin/sh
# Formats each manual page given with every groff warning enabled, and
# through man(1) when it is installed, and fails on any warning. A page must be
# plain ASCII (special characters as groff escapes) so that it reads the
# same whatever the reader's locale. Skips (77) without groff or man, after
# the checks it could make; fails instead under KELVARIN_REQUIRE_ALL=1.
#
#   man_lint.sh PAGE...
set -u
fail=0
. "$(dirname "$0")/../skip.sh"

for page in "$@"; do
    if LC_ALL=C grep -n '[^[:print:][:space:]]' "$page"; then
        echo "FAIL: $page holds bytes outside printable ASCII (lines above)"
        fail=1
    fi
done

if ! command -v groff >/dev/null 2>&1; then
    [ $fail -eq 0 ] || exit 1
    skip "groff not found (Debian: groff-base)"
fi

for page in "$@"; do
    out=$(groff -man -ww -z "$page" 2>&1)
    if [ -n "$out" ]; then
        echo "FAIL: groff -man -ww -z $page warns:"
        echo "$out"
        fail=1
    fi
done

if command -v man >/dev/null 2>&1; then
    for page in "$@"; do
        for width in 80 60; do
            out=$(MANWIDTH=$width LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null)
            if [ -n "$out" ]; then
                echo "FAIL: man --warnings -l $page (width $width) warns:"
                echo "$out"
                fail=1
            fi
        done
    done
else
    [ $fail -eq 0 ] || exit 1
    skip "man not found (Debian: man-db); checked with groff alone"
fi

exit $fail
