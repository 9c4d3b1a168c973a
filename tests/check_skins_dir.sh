#!/usr/bin/env bash
# Configures the program with -DTRAVENOR_SKINS_DIR, as someone who holds the receiver maker's
# skins would: a folder of good payloads (one preview of its own) is what the build embeds,
# in place of the samples; a folder whose payloads are missing, fail the program's check of
# a skin or are not the size of their skin, and a folder that is not one, fail the
# configuration, which says so for each.
#   check_skins_dir.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

configure() { # skins folder, build folder; the configuration's output, whitespace folded
    cmake -S "$source" -B "$2" -DBUILD_TESTING=OFF -DTRAVENOR_SKINS_DIR="$1" 2>&1 | tr -s ' \n' '  '
}

assets=$source/assets
good=$work/good
mkdir "$good"
cp "$assets"/payload_{molven,qirn,peluxa,tessarine}.bin "$good/"
# A body of its own, as a real skin has; the header, and so the size, stays.
printf 'a real body' | dd of="$good/payload_peluxa.bin" bs=1 seek=4096 conv=notrunc status=none
cp "$assets/preview_molven.bmp" "$good/preview_qirn.bmp"
said=$(configure "$good" "$work/build-good") || fail "a folder of good skins was refused: $said"
grep -qF "Built-in skins: the payloads of $good" <<<"$said" || fail "the configuration does not say which skins: $said"
qrc=$(find "$work/build-good/assets" -name 'travenor_assets.qrc' | head -n 1)
[ -n "$qrc" ] || fail "no resource list was made"
for expected in "EXEFILE/MOLVEN\">$good/payload_molven.bin" "EXEFILE/PELUXA\">$good/payload_peluxa.bin" \
                "previews/qirn.bmp\">$good/preview_qirn.bmp" "previews/molven.bmp\">$assets/preview_molven.bmp"; do
    grep -qF "$expected" "$qrc" || fail "the program would not embed $expected: $(cat "$qrc")"
done

bad=$work/bad
mkdir "$bad"
# One byte more than MOLVEN, with a header that says so: a skin, but not MOLVEN's size.
cp "$assets/payload_molven.bin" "$bad/payload_molven.bin"
printf '\0' >>"$bad/payload_molven.bin"
printf '\x00\x04\x6a\x9c' | dd of="$bad/payload_molven.bin" bs=1 seek=4 conv=notrunc status=none
head -c 362000 "$assets/payload_qirn.bin" >"$bad/payload_qirn.bin"
head -c 4000 /dev/zero >"$bad/payload_peluxa.bin"
# The same build folder, configured again: the check of the skins built for the good folder
# is only brought up to date, not built anew.
if said=$(configure "$bad" "$work/build-good"); then
    fail "a folder of bad skins was taken"
fi
for expected in \
    "$bad/payload_tessarine.bin (TESSARINE): it is missing" \
    "$bad/payload_molven.bin (MOLVEN): it is 289,452 bytes long, not the 289,451 bytes of MOLVEN" \
    "$bad/payload_qirn.bin (QIRN): the length in its header, 362,013 bytes, does not match its size, 362,000" \
    "$bad/payload_peluxa.bin (PELUXA): it does not begin with the bytes 0E F1 01 00 that begin a skin"; do
    grep -qF "$expected" <<<"$said" || fail "the configuration does not say \"$expected\": $said"
done

if said=$(configure "$assets/payload_qirn.bin" "$work/build-good"); then
    fail "a file given as the skins' folder was taken"
fi
grep -qF "TRAVENOR_SKINS_DIR: \"$assets/payload_qirn.bin\" is not a folder." <<<"$said" ||
    fail "the configuration does not say that the skins' folder is not one: $said"
echo "skins folder: 1 passed, 0 failed"
