# Sourced by the shell tests: skip "reason" ends a test whose optional tool
# is missing with status 77 (CTest shows it as skipped), or, under
# KELVARIN_REQUIRE_ALL=1 as in CI, with status 1.
skip() {
    echo "skipped: $*"
    if [ "${KELVARIN_REQUIRE_ALL:-}" = 1 ]; then
        echo "KELVARIN_REQUIRE_ALL=1: a missing tool is a failure"
        exit 1
    fi
    exit 77
}
