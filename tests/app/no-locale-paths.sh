#!/usr/bin/env bash
# no-locale-paths.sh BINARY...: fails when a binary holds the standard library's conversion of a
# path to or from wide text. That conversion goes through the process locale, which is "C" in
# these programs, and throws for any name outside ASCII; Utf8.h has the ones to use.
set -euo pipefail
found=0
for binary in "$@"; do
    uses=$(nm -C "$binary" | grep -v ' U ' | grep -E '_S_convert<wchar_t>|_S_str_convert<wchar_t' || true)
    if [ -n "$uses" ]; then
        echo "$binary converts a path through the locale:"
        echo "$uses" | head -5
        found=1
    fi
done
[ "$found" = 0 ] && echo "no path conversion through the locale in $# programs"
exit "$found"
