#!/usr/bin/env bash
# Builds Quillon, its tools and tests with AddressSanitizer and UndefinedBehaviorSanitizer into a
# folder of its own (build-sanitize/) and runs the whole test suite there, servers included.
# Any sanitizer report fails the test that produced it. Slow (about three times the normal run):
# not part of CI's run. Arguments go to ctest (e.g. -R studydb).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export QUILLON_BUILD_DIR=${QUILLON_SANITIZE_DIR:-$root/build-sanitize}

flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
export CXXFLAGS="$flags" CFLAGS="$flags" LDFLAGS="-fsanitize=address,undefined"
# Leaks are checked too; what the system's libraries keep for the life of the process (font
# and driver caches) is listed in sanitize.supp, nothing of ours.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitize.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
exec bash "$root/scripts/test.sh" "$@"
