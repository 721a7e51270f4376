# shellcheck shell=bash
# The names of failed tests in a suite's output, whatever its runner (TAP, Vitest, GoogleTest,
# CTest, Playwright), so that the last lines of a run say what failed, not only how many.
failed_names() {
  sed -E 's/\x1b\[[0-9;]*m//g' "$1" | grep -E \
    -e '^\s*not ok\b' \
    -e '^\s*FAIL\s' \
    -e '^\[  FAILED  \] [A-Za-z_0-9/]+\.[A-Za-z_0-9/]+' \
    -e '^\s+[0-9]+ - .* \((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception|Child aborted).*\)$' \
    -e '^\s+[0-9]+\) \[' |
    sed -E 's/^\s+//' | awk '!seen[$0]++' | cut -c1-200
}
