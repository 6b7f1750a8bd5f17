#!/bin/sh
# The bundled sample document must be well-formed XML, as the README and
# the manual page promise for ordinary data. Skips (77) without xmllint,
# fails instead under KELVARIN_REQUIRE_ALL=1.
set -u
doc=$1
. "$(dirname "$0")/../skip.sh"
command -v xmllint >/dev/null 2>&1 || skip "xmllint not found (Debian: libxml2-utils)"
xmllint --noout "$doc"
