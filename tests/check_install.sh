#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what lands there: the program, a
# launcher entry that desktop-file-validate accepts, the icon in every usual size, an
# AppStream description that appstreamcli accepts and a manual page that man renders
# without warnings, and the window's own library, which the installed program loads to show
# its window. Then builds the Debian package, unpacks it into a scratch root and
# checks its files, its dependencies, its hardening and that lintian finds no error and no
# warning in it.
#   check_install.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Every tool this check needs, with the package that brings it: a missing one is named
# before anything is tried.
for need in cpack:cmake desktop-file-validate:desktop-file-utils appstreamcli:appstream file:file \
            update-mime-database:shared-mime-info gio:libglib2.0-bin man:man-db dpkg-deb:dpkg readelf:binutils \
            lintian:lintian; do
    command -v "${need%%:*}" >/dev/null || fail "${need%%:*} (package ${need#*:}) is not installed"
done

cmake --install "$build" --prefix "$work/prefix" >/dev/null
# The package is built from an install of its own, and linted, while the installed files are
# checked; it is waited for once they are. Before installing, cpack has make build the
# preinstall target, which here only walks every target for seconds, the build being done
# before its tests run: told of a generator that has no such target (Ninja, which it then
# does not run), cpack goes straight to installing, and makes the same package.
readonly CpackFailed=100
package() {
    cpack --config "$build/CPackConfig.cmake" -D CPACK_CMAKE_GENERATOR=Ninja -B "$work/package" \
        >"$work/cpack.log" 2>&1 || return $CpackFailed
    # Run once: what it finds is shown at the end, and its status decides.
    lintian --fail-on error,warning "$work"/package/travenor-gui_*.deb >"$work/lintian.log" 2>&1
}
package &
packaging=$!
prefix=$work/prefix

[ -x "$prefix/bin/Travenor_GUI" ] || fail "bin/Travenor_GUI missing or not executable"
# The window's library, in a folder of the program's own, readable and not executable; the
# installed program finds it there and shows its window.
part=$(find "$prefix/lib" -path '*/Travenor_GUI/window.so')
[ -n "$part" ] || fail "the window's library Travenor_GUI/window.so is not installed under lib/"
[ "$(stat -c %a "$part")" = 644 ] || fail "the window's library has mode $(stat -c %a "$part"), not 644"
shows_window() { # program
    local home=$work/home-$RANDOM
    mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
    HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache \
        XDG_RUNTIME_DIR=$home/runtime QT_QPA_PLATFORM=offscreen TRAVENOR_REPORT_FIRST_PAINT=1 \
        timeout 120 "$1" >"$work/painted" 2>"$work/window.log" || fail "$1 shows no window: $(cat "$work/window.log")"
    grep -qE '^[0-9]+$' "$work/painted" || fail "$1 shows no window: $(cat "$work/window.log")"
}
shows_window "$prefix/bin/Travenor_GUI"
desktop=$prefix/share/applications/travenor-gui.desktop
[ -f "$desktop" ] || fail "launcher entry missing"
desktop-file-validate "$desktop" || fail "desktop-file-validate refused $desktop"
grep -qx 'Exec=Travenor_GUI %f' "$desktop" || fail "launcher does not start Travenor_GUI with the file"
grep -qx 'StartupWMClass=Travenor_GUI' "$desktop" || fail "launcher names no window class"
grep -qx 'StartupNotify=true' "$desktop" || fail "launcher does not say that the window tells when it is up"
grep -qx 'Icon=travenor-gui' "$desktop" || fail "launcher names another icon"
grep -q '^Comment=.' "$desktop" || fail "launcher has no comment"
grep -q '^Categories=.*Utility;' "$desktop" || fail "launcher has no category"
for size in 16 22 24 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/travenor-gui.png
    [ -f "$icon" ] || fail "icon $size missing"
    file "$icon" | grep -q "PNG image data, $size x $size" || fail "icon $size is not a $size x $size PNG"
done

metainfo=$prefix/share/metainfo/invalid.travenor_gui.Travenor_GUI.metainfo.xml
[ -f "$metainfo" ] || fail "AppStream description missing"
appstreamcli validate --no-net "$metainfo" >/dev/null || fail "appstreamcli refused $metainfo"
grep -qx 'MimeType=application/x-travenor-firmware;application/x-travenor-skin;' "$desktop" ||
    fail "launcher claims no firmware image or skin file type"

# A firmware image and a skin file are known by their content under any name; another .bin
# file is neither.
mime=$work/mime-data
mkdir -p "$mime/mime/packages"
cp "$prefix/share/mime/packages/travenor-gui.xml" /usr/share/mime/packages/freedesktop.org.xml "$mime/mime/packages/"
# A scratch database, not worth a flush to the disk of each of its files.
PKGSYSTEM_ENABLE_FSYNC=0 update-mime-database "$mime/mime" >/dev/null 2>&1
firmware() { # file size, signature
    head -c 4000 /dev/zero >"$1"
    [ -z "$2" ] || printf '%s' "$2" | dd of="$1" bs=1 seek=32 conv=notrunc status=none
}
firmware "$work/receiver.bin" SMT07
firmware "$work/other.bin" ""
printf 'SMT07 is not at offset 32\n' >"$work/notes.bin"
firmware "$work/receiver-backup" SMT07
skin() { # file, the four bytes at offset 8
    head -c 4000 /dev/zero >"$1"
    printf '\x0e\xf1\x01\x00\x00\x00\x0f\x90%b' "$2" | dd of="$1" conv=notrunc status=none
}
skin "$work/menu-skin" '\x00\x0c\x00\x00'
skin "$work/other-header.bin" '\x00\x0d\x00\x00'
for case in receiver.bin:application/x-travenor-firmware receiver-backup:application/x-travenor-firmware \
            other.bin:application/octet-stream notes.bin:text/plain menu-skin:application/x-travenor-skin \
            other-header.bin:application/octet-stream; do
    name=${case%%:*} expected=${case#*:}
    type=$(HOME=$work XDG_DATA_HOME=$mime XDG_DATA_DIRS=$mime gio info -a standard::content-type "$work/$name" 2>/dev/null |
           sed -n 's/^ *standard::content-type: //p')
    [ "$type" = "$expected" ] || fail "$name is taken for \"$type\", not $expected"
done

manual=$prefix/share/man/man1/Travenor_GUI.1.gz
[ -f "$manual" ] || fail "manual page missing"
warnings=$(man --warnings -l "$manual" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page renders with warnings: $warnings"
rendered=$(man -l "$manual" 2>/dev/null)
grep -q 'Travenor_GUI \[FILE\]' <<<"$rendered" || fail "the manual page shows no synopsis"

# The completion offers the options, the skins, the formats and folders for --output-dir.
completion=$prefix/share/bash-completion/completions/Travenor_GUI
[ -f "$completion" ] || fail "bash completion missing"
mkdir "$work/completing" "$work/completing/stick" && touch "$work/completing/skin.bin"
completes() { # what must be offered, then the words typed, the last one the word completed
    local expected=$1 offered
    shift
    offered=$(cd "$work/completing" && bash -c 'compopt() { :; }; source "$0"; COMP_WORDS=("$@")
        COMP_CWORD=$(($# - 1)); _travenor_gui; echo "${COMPREPLY[*]}"' "$completion" "$@")
    [ "$offered" = "$expected" ] || fail "completing '$*' offers '$offered', not '$expected'"
}
completes --no-clobber Travenor_GUI --no-
completes "MOLVEN QIRN PELUXA TESSARINE" Travenor_GUI --skin ""
completes json Travenor_GUI --format j
completes stick Travenor_GUI --skin QIRN --output-dir ""
completes skin.bin Travenor_GUI --info sk
rendered_options=$(LC_ALL=C MANWIDTH=1000 man -l "$manual" 2>/dev/null)
for option in --skin --skin-file --extract-skin --output --output-dir --allow-padding --no-clobber --info \
              --list-skins --format --quiet --help --version "sha256sum -c" 130 143; do
    grep -q -- "$option" <<<"$rendered_options" || fail "the manual page does not tell $option"
done

packaged=0
wait "$packaging" || packaged=$?
[ "$packaged" != $CpackFailed ] || fail "cpack could not build the package: $(cat "$work/cpack.log")"
deb=$(ls "$work"/package/travenor-gui_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
dpkg-deb -f "$deb" Recommends | grep -q 'qt6-wayland' || fail "package does not recommend qt6-wayland"
for library in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libssl3; do
    grep -q "$library" <<<"$depends" || fail "package does not depend on $library: $depends"
done
root=$work/root
dpkg-deb -x "$deb" "$root"
for file in usr/bin/Travenor_GUI usr/share/applications/travenor-gui.desktop \
            usr/share/metainfo/invalid.travenor_gui.Travenor_GUI.metainfo.xml usr/share/mime/packages/travenor-gui.xml usr/share/man/man1/Travenor_GUI.1.gz \
            usr/share/doc/travenor-gui/copyright usr/share/doc/travenor-gui/changelog.gz \
            usr/share/bash-completion/completions/Travenor_GUI \
            usr/share/icons/hicolor/48x48/apps/travenor-gui.png usr/share/lintian/overrides/travenor-gui; do
    [ -f "$root/$file" ] || fail "package holds no /$file"
done
packaged_part=$(cd "$root" && find usr/lib -path '*/Travenor_GUI/window.so')
[ "$packaged_part" = "usr/${part#"$prefix"/}" ] ||
    fail "package holds the window's library as '$packaged_part', installed as '${part#"$prefix"/}'"
shows_window "$root/usr/bin/Travenor_GUI"
gzip -t "$root/usr/share/doc/travenor-gui/changelog.gz" || fail "changelog is not gzip"
appstreamcli validate-tree --no-net "$root" >/dev/null || fail "appstreamcli validate-tree refused the package's files"
dpkg-deb -f "$deb" Description | tail -n +2 | grep -q . || fail "package has no extended description"

# Read whole before grep looks at them: grep -q leaving a pipe early fails it under pipefail.
for binary in "$root/usr/bin/Travenor_GUI" "$root/$packaged_part"; do
    dynamic=$(readelf -d "$binary")
    segments=$(readelf -lW "$binary")
    symbols=$(readelf --dyn-syms -W "$binary")
    grep -q 'BIND_NOW' <<<"$dynamic" || fail "$binary not linked with -z now"
    grep -q 'GNU_RELRO' <<<"$segments" || fail "$binary not linked with -z relro"
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "$binary not built with a stack protector"
    # Fortified functions need the optimiser: a Debug build (the sanitizer run) goes without.
    if ! grep -qx 'CMAKE_BUILD_TYPE:STRING=Debug' "$build/CMakeCache.txt"; then
        grep -q '_chk@' <<<"$symbols" || fail "$binary not built with _FORTIFY_SOURCE"
    fi
done
# The program itself needs Qt Core alone; the window's libraries come with its own.
if window=$(readelf -d "$root/usr/bin/Travenor_GUI" | grep -E 'NEEDED.*lib(Qt6(Gui|Widgets|Network|DBus)|GL|X11|xcb)'); then
    fail "the program links window libraries itself: $window"
fi

grep -v 'root privileges' "$work/lintian.log" >&2 || true
[ "$packaged" = 0 ] || fail "lintian finds errors or warnings in the package"
echo "install and package: 1 passed, 0 failed"
