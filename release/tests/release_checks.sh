#!/usr/bin/env bash
# What the release command refuses before it builds anything, and where the publisher's key
# lives:
#   release_checks.sh NATIVE_BUILD_DIR
# A new key is made in a key folder of its own (never replaced); a service's data folder holds no
# key; a key folder inside a data folder is refused; a version that the programs of a registered
# version would never take (1000 after 999: "1000" sorts before "999" byte by byte, as the
# program compares; 112 after 1000: a smaller number, which the service never offers) is refused
# with the reason, and so is one the service is given without the publisher's statement.
set -u
native=${1:?native build folder}
root=$(cd "$(dirname "$0")/../.." && pwd)
release=$root/release/release
service=$native/bin/tomelo-service
maker=$native/bin/tomelo-package
export TOMELO_NATIVE_BUILD_DIR=$native
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check WHAT CONDITION...
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what" >&2; failures=$((failures + 1)); fi
}
# expect_refusal WHAT PATTERN ARGS...: the release ends with status 1, saying PATTERN, and builds
# nothing.
expect_refusal() {
  local what=$1 pattern=$2 status
  shift 2
  "$release" --no-build "$@" >"$work/out" 2>&1
  status=$?
  check "$what: refused" [ "$status" -eq 1 ]
  check "$what: says why" grep -q -- "$pattern" "$work/out"
  check "$what: before any build" bash -c "! grep -q 'is missing\|== laying out' '$work/out'"
  [ "$status" -eq 1 ] && grep -q -- "$pattern" "$work/out" || cat "$work/out" >&2
}
# register DATA VERSION: a small package of that version, signed and offered.
register() {
  mkdir -p "$work/pkg$2" && echo "version $2" >"$work/pkg$2/marker.txt"
  "$maker" "$work/pkg$2" "$work/tomelo$2.rar" >/dev/null &&
    "$maker" --sign "$work/keys" --version "$2" "$work/tomelo$2.rar" >/dev/null &&
    "$service" --data "$1" --add-package "$2" "$work/tomelo$2.rar" >/dev/null
}

"$release" --no-build --new-key "$work/keys" >/dev/null 2>&1
check "a new key" [ -f "$work/keys/publisher-key.pem" ] && [ -f "$work/keys/publisher-key.der" ]
check "the private key is the publisher's alone" [ "$(stat -c %a "$work/keys/publisher-key.pem")" = 600 ]
before=$(sha256sum "$work/keys/publisher-key.pem")
check "a key is never replaced" bash -c "! '$release' --no-build --new-key '$work/keys' >/dev/null 2>&1"
check "the key stayed" [ "$(sha256sum "$work/keys/publisher-key.pem")" = "$before" ]

"$service" --init "$work/data" --no-demo --password-iterations 1000 >/dev/null
check "a service's data folder holds no key" bash -c "! ls '$work/data' | grep -qi 'key'"
cp -r "$work/keys" "$work/data/keys"
expect_refusal "a key folder inside the service's data" "inside the service's data folder" \
  --version 112 --key-folder "$work/data/keys" --service-data "$work/data"

check "999 is registered" register "$work/data" 999
expect_refusal "1000 after 999" "byte by byte" --version 1000 --key-folder "$work/keys" \
  --service-data "$work/data"
expect_refusal "999 again" "byte by byte" --version 999 --key-folder "$work/keys" \
  --service-data "$work/data"

"$service" --init "$work/data2" --no-demo --password-iterations 1000 >/dev/null
check "1000 is registered" register "$work/data2" 1000
expect_refusal "112 after 1000" "smaller number" --version 112 --key-folder "$work/keys" \
  --service-data "$work/data2"
check "9990 may follow 999" "$service" --data "$work/data" --check-package-version 9990

# The service is given no package without the publisher's statement, and none whose statement
# speaks of another version.
mkdir -p "$work/bare" && echo x >"$work/bare/x.txt" && "$maker" "$work/bare" "$work/tomelo9991.rar" >/dev/null
check "no statement: refused" bash -c "! '$service' --data '$work/data' --add-package 9991 '$work/tomelo9991.rar' >/dev/null 2>&1"
"$maker" --sign "$work/keys" --version 9992 "$work/tomelo9991.rar" >/dev/null
check "a statement of another version: refused" bash -c "! '$service' --data '$work/data' --add-package 9991 '$work/tomelo9991.rar' >/dev/null 2>&1"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "release checks: all passed"
