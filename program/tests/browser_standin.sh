#!/bin/sh
# Stands in for the web browser in the program's end-to-end tests:
#
#   browser_standin.sh LOG ADDRESS...
#
# Under Wine the shell hands an http address to winebrowser, which runs each command listed in
# HKCU\Software\Wine\WineBrowser "Browsers" (split as a command line) with the address as its last
# argument. A test lists "browser_standin.sh LOG" there: the script appends each address to the
# file LOG, a line each, and ends with success. (The log is named on the command line: a host
# program started by Wine gets the Unix environment its Wine process started with, not variables
# that a test sets in its Windows environment.)
log=${1:?log file}
shift
for address in "$@"; do
  printf '%s\n' "$address" >>"$log" || exit 1
done
