#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what lands there: the program, a
# launcher entry that desktop-file-validate accepts, and the icon in every usual size. Then
# builds the Debian package and checks that its dependencies were read off the binary.
#   check_install.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
prefix=$work/prefix

[ -x "$prefix/bin/Travenor_GUI" ] || fail "bin/Travenor_GUI missing or not executable"
desktop=$prefix/share/applications/travenor-gui.desktop
[ -f "$desktop" ] || fail "launcher entry missing"
desktop-file-validate "$desktop" || fail "desktop-file-validate refused $desktop"
grep -qx 'Exec=Travenor_GUI %f' "$desktop" || fail "launcher does not start Travenor_GUI with the file"
grep -qx 'StartupWMClass=Travenor_GUI' "$desktop" || fail "launcher names no window class"
grep -qx 'Icon=travenor-gui' "$desktop" || fail "launcher names another icon"
grep -q '^Comment=.' "$desktop" || fail "launcher has no comment"
grep -q '^Categories=.*Utility;' "$desktop" || fail "launcher has no category"
for size in 16 22 24 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/travenor-gui.png
    [ -f "$icon" ] || fail "icon $size missing"
    file "$icon" | grep -q "PNG image data, $size x $size" || fail "icon $size is not a $size x $size PNG"
done

cpack --config "$build/CPackConfig.cmake" -B "$work/package" >/dev/null
deb=$(ls "$work"/package/travenor-gui_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libqt6core6 libqt6gui6 libqt6widgets6; do
    grep -q "$library" <<<"$depends" || fail "package does not depend on $library: $depends"
done
contents=$(dpkg-deb -c "$deb")
grep -q './usr/bin/Travenor_GUI$' <<<"$contents" || fail "package holds no /usr/bin/Travenor_GUI"
grep -q './usr/share/applications/travenor-gui.desktop$' <<<"$contents" || fail "package holds no launcher"
echo "install and package: 1 passed, 0 failed"
