#!/usr/bin/env bash
# Sets up, builds, and then runs the program or its tests.
#
#   build.sh run    install what is missing, build, start Travenor_GUI
#   build.sh test   install what is missing, build, run every test through ctest
#   build.sh build  install what is missing and build, nothing more
#
# Works from any folder and may be run again at any time. With CI=true the build treats
# warnings as errors, and the tests run a second time in a build with AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$here"

packages=(cmake make g++ qt6-base-dev fonts-liberation fonts-dejavu-core
          desktop-file-utils dpkg-dev file
          dosfstools fusefat qt6-translations-l10n lintian appstream man-db)

install_missing() {
    bash "$here/tools/install-missing.sh" "${packages[@]}"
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

mode=${1:-}
case "$mode" in
run)
    install_missing
    build build
    exec "$here/build/app/Travenor_GUI"
    ;;
build)
    install_missing
    build build
    ;;
test)
    install_missing
    if [ "${CI:-}" = true ]; then
        build build-ci -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRAVENOR_WARNINGS_AS_ERRORS=ON
        run_tests build-ci
        build build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTRAVENOR_WARNINGS_AS_ERRORS=ON -DTRAVENOR_SANITIZE=ON
        ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            run_tests build-sanitize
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
