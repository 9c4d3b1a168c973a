#!/usr/bin/env bash
# Installs those of the named Debian packages that are not installed yet, through sudo when
# not root. Does nothing when all are there.
#   install-missing.sh PACKAGE...
set -euo pipefail
missing=()
for package in "$@"; do
    if [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" != installed ]; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
# Another install that holds dpkg's lock (an update running in the background) is waited
# for rather than failing at once.
wait_for_lock=(-o DPkg::Lock::Timeout=300)
"${sudo[@]}" apt-get "${wait_for_lock[@]}" update -qq
"${sudo[@]}" apt-get "${wait_for_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
