#!/usr/bin/env bash
# Prepares and stops what the update tests run against.
#
#   update_fixture.sh start NATIVE_BIN STATE_DIR WINDOWS_BIN NEXT_VERSION NSIS_SCRIPT
#       STATE_DIR/keys      the publisher's key folder (tomelo-package --new-key), and
#       STATE_DIR/other-keys another publisher's
#       STATE_DIR/data      a fresh service data folder (no demo library, no key) offering an
#                           old package (version 110, holding marker.txt) and then the next one
#       STATE_DIR/other     a second data folder, offering only a small package signed with the
#                           other key (other/packages/small.rar, holding marker.txt)
#       STATE_DIR/next/     the next version laid out as an installation (tomelo-next.exe as
#                           tomelo.exe), packaged with tomelo-package, signed with the
#                           publisher's key and offered by the service as NEXT_VERSION
#       STATE_DIR/install/  the current version laid out as an installation, and from it
#       STATE_DIR/tomelo-setup.exe, the installer made by the release's NSIS script (when
#                           makensis is installed)
#       then starts tomelo-service on a free 127.0.0.1 port and writes STATE_DIR/update.env
#       (url=, pid=, package=, oldpackage=, version=, installer=).
#   update_fixture.sh stop STATE_DIR
#       stops the service started there and removes the installer test's Wine prefix
# The service belongs to the caller of start (CTest): should that process end without the stop,
# a watcher stops the service (service_support_fixture.sh starts, watches and stops it).
set -u

# Starting, watching and stopping the service work as for the service client's fixture.
common=$(dirname "$0")/service_support_fixture.sh
stop_service() {
  bash "$common" stop "$1"
}

fail() {
  echo "update fixture: $*" >&2
  exit 1
}

# lay_out FOLDER PROGRAM_EXE: an installation folder as the release makes it.
lay_out() {
  mkdir -p "$1/lang" || return 1
  cp "$2" "$1/tomelo.exe" &&
    cp "$winbin/tomelodll.dll" "$winbin/tomelo.xml" "$1/" &&
    cp "$winbin"/lang/*.xml "$1/lang/" &&
    cp "$state/keys/publisher-key.der" "$1/update-key.der"
}

case "${1:-}" in
  start)
    nativebin=${2:?native bin folder}
    state=${3:?state folder}
    winbin=${4:?windows bin folder}
    version=${5:?next version}
    nsis_script=${6:?installer script}
    service=$nativebin/tomelo-service
    maker=$nativebin/tomelo-package
    for tool in "$service" "$maker"; do
      [ -x "$tool" ] || fail "$tool is missing: build the native preset first (cmake --build build/native --target tomelo-service tomelo-package) or point TOMELO_NATIVE_BUILD_DIR at a native build"
    done
    stop_service "$state"
    rm -rf "$state"
    mkdir -p "$state"
    "$service" --init "$state/data" --no-demo --password-iterations 1000 >"$state/init.log" 2>&1 ||
      fail "tomelo-service --init failed: $(cat "$state/init.log")"
    "$service" --init "$state/other" --no-demo --password-iterations 1000 >>"$state/init.log" 2>&1 ||
      fail "tomelo-service --init (second key) failed: $(cat "$state/init.log")"

    "$maker" --new-key "$state/keys" >"$state/package.log" 2>&1 &&
      "$maker" --new-key "$state/other-keys" >>"$state/package.log" 2>&1 ||
      fail "tomelo-package --new-key failed: $(cat "$state/package.log")"

    # An old version the service still offers, signed as what it is: older than this program.
    mkdir -p "$state/small" && echo "a file of the small package" >"$state/small/marker.txt"
    "$maker" "$state/small" "$state/tomelo110.rar" >>"$state/package.log" 2>&1 &&
      "$maker" --sign "$state/keys" --version 110 "$state/tomelo110.rar" >>"$state/package.log" 2>&1 &&
      "$service" --data "$state/data" --add-package 110 "$state/tomelo110.rar" >>"$state/package.log" 2>&1 ||
      fail "the old package failed: $(cat "$state/package.log")"

    lay_out "$state/next" "$winbin/tomelo-next.exe" || fail "cannot lay out the next version"
    package=$state/tomelo$version.rar
    "$maker" "$state/next" "$package" --leave-out tomelo.xml >>"$state/package.log" 2>&1 ||
      fail "tomelo-package failed: $(cat "$state/package.log")"
    "$maker" --sign "$state/keys" --version "$version" "$package" >>"$state/package.log" 2>&1 ||
      fail "tomelo-package --sign failed: $(cat "$state/package.log")"
    "$service" --data "$state/data" --add-package "$version" "$package" >>"$state/package.log" 2>&1 ||
      fail "--add-package failed: $(cat "$state/package.log")"

    # A small package signed by the second key: for the hand-over of the in-process tests.
    "$maker" "$state/small" "$state/small.rar" >>"$state/package.log" 2>&1 &&
      "$maker" --sign "$state/other-keys" --version "$version" "$state/small.rar" >>"$state/package.log" 2>&1 &&
      "$service" --data "$state/other" --add-package "$version" "$state/small.rar" >>"$state/package.log" 2>&1 ||
      fail "the small package failed: $(cat "$state/package.log")"

    installer=""
    lay_out "$state/install" "$winbin/tomelo.exe" || fail "cannot lay out the installation"
    if command -v makensis >/dev/null; then
      installer=$state/tomelo-setup.exe
      makensis -V2 -DSOURCE_DIR="$state/install" -DOUTPUT_FILE="$installer" \
        -DVERSION_TEXT="test" "$nsis_script" >"$state/installer.log" 2>&1 ||
        fail "makensis failed: $(cat "$state/installer.log")"
    fi

    url=$(bash "$common" launch "$service" "$state/data" "$state" "$PPID") ||
      fail "tomelo-service did not start: $(cat "$state/service.log")"
    read -r pid _ <"$state/pid"
    {
      echo "url=$url"
      echo "pid=$pid"
      echo "version=$version"
      echo "package=$state/data/packages/$(basename "$package")"
      echo "oldpackage=$state/data/packages/tomelo110.rar"
      echo "installer=$installer"
    } >"$state/update.env"
    echo "tomelo-service for the update tests: $url (pid $pid)"
    ;;
  stop)
    state=${2:?state folder}
    stop_service "$state"
    # The installer test's own prefix: its server (if still there) and its few hundred megabytes.
    if [ -d "$state/installer-prefix" ]; then
      WINEPREFIX="$state/installer-prefix" wineserver -k >/dev/null 2>&1
      rm -rf "$state/installer-prefix"
    fi
    ;;
  *)
    echo "usage: $0 start NATIVE_BIN STATE_DIR WINDOWS_BIN NEXT_VERSION NSIS_SCRIPT | stop STATE_DIR" >&2
    exit 2
    ;;
esac
