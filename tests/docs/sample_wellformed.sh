#!/bin/sh
# The bundled sample document must be well-formed XML, as the README and
# the manual page promise for ordinary data. Skips (77) without xmllint.
set -u
doc=$1
if ! command -v xmllint >/dev/null 2>&1; then
    echo "xmllint not found (Debian: libxml2-utils); skipped"
    exit 77
fi
xmllint --noout "$doc"
