#!/usr/bin/env bash
# Sets up, builds, and then runs the program or its tests.
#
#   build.sh run    install what is missing, build, start Travenor_GUI
#   build.sh test   install what is missing, build, run every test through ctest
#   build.sh build  install what is missing and build, nothing more
#
# Works from any folder and may be run again at any time. With CI=true the build treats
# warnings as errors, and the tests run a second time in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer, as users run the program: as an ordinary user (uid 65534 when
# this runs as root) with umask 002.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here"

# What building needs (the benchmark watches an X server through xcb); running the program
# adds its fonts and Qt's translations; the tests add what they check the program and its
# package with (a FAT volume, the package checkers, the MIME database and a tool that asks
# it, strace for what a start waits for), and an X server with a window manager and the
# tools that find and drive windows on it, for the tests that read the screen itself.
build_packages=(cmake make g++ qt6-base-dev libssl-dev libxcb1-dev)
run_packages=(fonts-liberation fonts-dejavu-core qt6-translations-l10n)
test_packages=(desktop-file-utils dpkg-dev file dosfstools fusefat lintian appstream man-db
               shared-mime-info libglib2.0-bin xvfb openbox x11-utils xdotool strace)

install_missing() { # package list names...
    local wanted=()
    for list in "$@"; do
        local -n named=$list
        wanted+=("${named[@]}")
    done
    bash "$here/tools/install-missing.sh" "${wanted[@]}"
}

build() { # folder, extra cmake arguments...
    local folder=$1
    shift
    cmake -S "$here" -B "$here/$folder" "$@"
    cmake --build "$here/$folder" --parallel "$(nproc)"
}

run_tests() { # folder
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$here/$1" --output-on-failure --timeout 300
}

sanitizer_environment=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
                       UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)

# Builds and tests the sanitizer build as a user with no privileges and umask 002, so that a
# test or a piece of the program that assumes root, or umask 022, fails here. As root the
# sources are copied to a folder of that user's own, built and tested there by that user.
test_as_a_user() {
    local sanitize=(-DCMAKE_BUILD_TYPE=Debug -DTRAVENOR_WARNINGS_AS_ERRORS=ON -DTRAVENOR_SANITIZE=ON)
    if [ "$(id -u)" -ne 0 ]; then
        (umask 002
         export "${sanitizer_environment[@]}"
         build build-sanitize "${sanitize[@]}"
         run_tests build-sanitize)
        return
    fi
    local stage
    stage=$(mktemp -d /tmp/travenor-as-a-user.XXXXXX)
    mkdir -p "$stage/src" "$stage/home" "$stage/tmp"
    tar -C "$here" --exclude=./.git --exclude=./build --exclude='./build-*' -cf - . | tar -C "$stage/src" -xf -
    chown -R 65534:65534 "$stage"
    chmod 755 "$stage"
    local status=0
    setpriv --reuid=65534 --regid=65534 --clear-groups \
        env HOME="$stage/home" TMPDIR="$stage/tmp" "${sanitizer_environment[@]}" QT_QPA_PLATFORM=offscreen \
        bash -c 'umask 002
                 set -e
                 cmake -S "$1/src" -B "$1/src/build-sanitize" "${@:2}" >/dev/null
                 cmake --build "$1/src/build-sanitize" --parallel "$(nproc)"
                 ctest --test-dir "$1/src/build-sanitize" --output-on-failure --timeout 300' \
        _ "$stage" "${sanitize[@]}" || status=$?
    rm -rf "$stage"
    return "$status"
}

mode=${1:-}
case "$mode" in
run)
    install_missing build_packages run_packages
    build build
    exec "$here/build/app/Travenor_GUI"
    ;;
build)
    install_missing build_packages
    build build
    ;;
test)
    install_missing build_packages run_packages test_packages
    if [ "${CI:-}" = true ]; then
        build build-ci -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRAVENOR_WARNINGS_AS_ERRORS=ON
        run_tests build-ci
        test_as_a_user
    else
        build build
        run_tests build
    fi
    ;;
*)
    echo "usage: $0 run|test|build" >&2
    exit 2
    ;;
esac
