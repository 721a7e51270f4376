#!/usr/bin/env bash
# Every outside program a test starts is installed by `scripts/install-deps test`: each line of
# scripts/lib/test-tools.tsv names a package of that group, every program the test sources
# start is on the list, and every listed program is here. A machine that installed a tool by
# hand (say for `make bench`) can then no longer hide a missing install step.
# Prints "ok - …"/"not ok - …" per check, then "tools: N passed, M failed".
set -uo pipefail
source "$(dirname "$0")/../lib/common.sh"
cd "$FERROLITH_ROOT"
passed=0 failed=0
check() { local name=$1; shift; if "$@"; then echo "ok - $name"; passed=$((passed + 1)); else echo "not ok - $name"; failed=$((failed + 1)); fi; }
T=$(mktemp -d /tmp/ferrolith-tools-test.XXXXXX)
on_exit rm -rf "$T"

grep -vE '^\s*(#|$)' scripts/lib/test-tools.tsv >"$T/listed"
scripts/install-deps --print test >"$T/group"

not_in_group() {
  local program package bad=0
  while IFS=$'\t' read -r program package; do
    grep -qxF "$package" "$T/group" || { echo "  $program: package '$package' is not in the test group of scripts/install-deps" >&2; bad=1; }
  done <"$T/listed"
  return $bad
}
check "every listed program's package is installed by 'scripts/install-deps test'" not_in_group

# PostgreSQL's server programs live outside PATH, in its versioned folder.
present() { command -v "$1" >/dev/null || compgen -G "/usr/lib/postgresql/*/bin/$1" >/dev/null; }
missing_here() {
  local program package bad=0
  while IFS=$'\t' read -r program package; do
    present "$program" || { echo "  $program (from $package) is not on this machine" >&2; bad=1; }
  done <"$T/listed"
  return $bad
}
check "every listed program is on this machine" missing_here

if python3 scripts/lib/test-tools-scan.py . >"$T/started" 2>"$T/scan.err"; then
  unlisted() {
    local program package where bad=0
    while IFS=$'\t' read -r program package where; do
      cut -f1 "$T/listed" | grep -qxF "$program" ||
        { echo "  $where starts $program (package $package), which scripts/lib/test-tools.tsv does not list" >&2; bad=1; }
    done <"$T/started"
    return $bad
  }
  check "every outside program the test sources start is listed" unlisted
  unused() {
    local program bad=0
    for program in $(cut -f1 "$T/listed"); do
      present "$program" || continue # reported above
      cut -f1 "$T/started" | grep -qxF "$program" ||
        { echo "  $program is listed, but no test source starts it" >&2; bad=1; }
    done
    return $bad
  }
  check "every listed program is started by some test" unused
else
  cat "$T/scan.err" >&2
  check "the scan of the test sources runs" false
fi

# The scan itself: a small tree of sources with one call of each kind it must find, and the
# look-alikes it must not count (a comment, a file path, a test's name).
mkdir -p "$T/tree/scripts/lib" "$T/tree/web/crypto" "$T/tree/server/tests"
cat >"$T/tree/scripts/test-sample" <<'SH'
#!/usr/bin/env bash
# xdotool in a comment starts nothing
helper() { "$@"; }
out=$(curl -s "http://127.0.0.1/healthz")
[ -x "$PG_BIN/initdb" ] && helper "$PG_BIN/pg_ctl" start
head -1 "$T/xclip"
if command -v Xvfb >/dev/null; then timeout 5 xprop -root; fi
SH
cat >"$T/tree/web/crypto/sample.test.ts" <<'TS'
const tag = execFileSync('argon2', ['salt']);
describe('git history', () => { expect(name).toBe('ssh'); });
const browser = { executablePath: '/usr/bin/chromium' };
TS
cat >"$T/tree/server/tests/sample_test.cpp" <<'CPP'
std::string cmd =
    "openssl req -x509 -nodes";
TEST(Sample, Named) { check({"convert this", 1}); }
CPP
# Only programs installed here can be recognised; the sample names those this suite needs.
expected=$(printf '%s\n' argon2 chromium curl initdb openssl pg_ctl xprop Xvfb | sort)
found=$(python3 scripts/lib/test-tools-scan.py "$T/tree" 2>/dev/null | cut -f1 | sort)
check "the scan finds each kind of call and none of the look-alikes" [ "$found" = "$expected" ]
[ "$found" = "$expected" ] || diff <(echo "$expected") <(echo "$found") >&2

echo "tools: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
