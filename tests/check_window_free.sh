#!/usr/bin/env bash
# The modes without a window load no window, GUI, network, D-Bus or GL library, as the
# loader itself tells (LD_DEBUG=libs); a start that shows the window loads its library and
# paints; one whose library is missing says so in one line and ends with status 1. Neither
# the program nor its window library has a search path with an empty entry, which would
# make the loader look in the current folder. A start that only shows the window flushes
# nothing to the disk (strace).
#   check_window_free.sh PROGRAM WINDOW_LIBRARY
set -euo pipefail
program=$(realpath "$1")
library=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache \
       XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
cd "$work"

# A firmware image: "SMT07" at offset 32, 3,100,000 bytes.
head -c 3100000 /dev/zero >fw.bin
printf SMT07 | dd of=fw.bin bs=1 seek=32 conv=notrunc status=none

# The libraries the loader started, one a line.
loaded() { # program arguments...
    local status=0
    LD_DEBUG=libs timeout 120 "$@" >"$work/out" 2>"$work/debug" || status=$?
    sed -n 's/.*calling init: //p' "$work/debug"
    return "$status"
}
window_libraries='libQt6(Widgets|Gui|Network|DBus|OpenGL|XcbQpa)|lib(GL|GLX|EGL|OpenGL|X11|xcb|dbus-1|wayland)[.-]'
run=0
for mode in "--list-skins" "--info fw.bin" "--version" "--help" "--frobnicate" \
            "--skin QIRN --output out.bin fw.bin" "--extract-skin --output skin.bin out.bin" \
            "--skin-file skin.bin --output again.bin fw.bin"; do
    status=0
    # shellcheck disable=SC2086
    libraries=$(loaded "$program" $mode) || status=$?
    expected=0
    [ "$mode" != --frobnicate ] || expected=2
    [ "$status" = "$expected" ] || fail "'$mode' ended with $status, not $expected: $(cat "$work/out")"
    grep -q 'libQt6Core' <<<"$libraries" || fail "'$mode': the loader's report names no library"
    if found=$(grep -E "$window_libraries" <<<"$libraries"); then
        fail "'$mode' loads window libraries: $(echo $found)"
    fi
    run=$((run + 1))
done
[ -s skin.bin ] && [ -s again.bin ] || fail "the saves without a window wrote nothing"

# A start that shows the window loads the window's library, paints and ends.
libraries=$(TRAVENOR_REPORT_FIRST_PAINT=1 loaded "$program") || fail "the window did not start: $(cat "$work/debug" | grep -v '^ *[0-9]*:' | head -5)"
grep -q 'libQt6Widgets' <<<"$libraries" || fail "a start with the window loads no Qt Widgets"
grep -qE '^[0-9]+$' "$work/out" || fail "the window reported no first paint: $(cat "$work/out")"

# Nothing on the way from exec to the window waits for the disk: a start that only shows
# the window flushes nothing (the lock file names the socket, and is checked again after a
# crash).
if strace -f -o /dev/null true 2>/dev/null; then
    # LeakSanitizer cannot work under ptrace, and would end the run.
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" TRAVENOR_REPORT_FIRST_PAINT=1 \
        timeout 120 strace -f -o "$work/synced" \
        -e trace=fsync,fdatasync,sync_file_range,syncfs,sync,msync "$program" >/dev/null 2>&1 ||
        fail "the window did not start under strace"
    if grep -E '(sync|msync)\(' "$work/synced"; then
        fail "a start that only shows the window waits for the disk"
    fi
else
    echo "The start's flushes are not checked: strace cannot trace here (no ptrace)."
fi

# Without its library, one line that names it, and status 1.
mkdir -p copy/bin
cp "$program" copy/bin/Travenor_GUI
expected_library=$(realpath -m "copy/bin/$(realpath --relative-to="$(dirname "$program")" "$library")")
status=0
copy/bin/Travenor_GUI >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "without its library the window start ended with $status"
expected="Travenor_GUI cannot show its window: its window library \"$expected_library\" cannot be loaded: cannot open \
shared object file: No such file or directory. Without one, --skin, --skin-file, --extract-skin, --info and \
--list-skins work; see --help."
[ "$(cat "$work/err")" = "$expected" ] || fail "without its library it says: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "without its library it prints: $(cat "$work/out")"

for binary in "$program" "$library"; do
    runpath=$(readelf -d "$binary" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
    [ -z "$runpath" ] && continue
    case ":$runpath:" in
    *::*) fail "$binary searches the current folder for libraries: its search path is \"$runpath\"" ;;
    esac
done
echo "window-free runs: $run modes and the window checked, passed"
