#!/bin/sh
# No header of the sources may share its name with a system header: were a
# source directory ever put on an include path, that header would stand in
# for the system's one (a src/memory.h once did for <memory.h>). A name is
# taken when the compiler, with no include path of the project, finds a
# header of that name.
#
#   system_header_names.sh <C++ compiler> <directory>...
set -u
cxx=$1
shift
status=0
count=0
for dir in "$@"; do
    for header in "$dir"/*.h; do
        [ -e "$header" ] || continue
        name=${header##*/}
        count=$((count + 1))
        if printf '#include <%s>\n' "$name" | "$cxx" -E -x c++ - >/dev/null 2>&1; then
            echo "FAIL: $header has the name of a system header <$name>"
            status=1
        fi
    done
done
if [ "$count" -eq 0 ]; then
    echo "FAIL: no headers found in $*"
    exit 1
fi
[ "$status" -eq 0 ] && echo "$count headers, none named like a system header"
exit $status
