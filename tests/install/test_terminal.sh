#!/usr/bin/env bash
# test_terminal.sh QUILLON VERSION
# What the program answers on a terminal without any display: --version and --help, and one
# clear line (with a failing status) when it is started with nothing to show its windows on.
set -uo pipefail
quillon=$1
version=$2
fail() { echo "test_terminal: $*" >&2; exit 1; }
bare() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$quillon" "$@" 2>&1; }

out=$(bare --version); status=$?
[ $status -eq 0 ] && [ "$out" = "quillon $version" ] || fail "--version: status $status, said: $out"

out=$(bare --help); status=$?
[ $status -eq 0 ] && [[ $out == "Usage: quillon "* ]] || fail "--help: status $status, said: $out"

out=$(bare); status=$?
[ $status -eq 1 ] || fail "without a display: status $status (1 expected), said: $out"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "without a display: more than one line: $out"
[[ $out == *"xvfb-run -a quillon"* ]] || fail "without a display: no way out named: $out"
echo "test_terminal: --version, --help and the missing display answered on the terminal"
