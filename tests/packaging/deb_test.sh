#!/bin/sh
# The Debian package as cpack makes it from the build: it recommends what the shell starts and shows
# (the speech tool, the opener of a .deb installer, a colour emoji font for the offline page).
#     deb_test.sh <build folder>
set -eu
build=$1
out=$(mktemp -d "${TMPDIR:-/tmp}/velko-deb.XXXXXX")
trap 'rm -rf "$out"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 || {
    cat "$out/cpack.log"
    exit 1
}
deb=$(ls "$out"/*.deb)
recommends=$(dpkg-deb -f "$deb" Recommends)
echo "Recommends: $recommends"
for package in speech-dispatcher xdg-utils fonts-noto-color-emoji; do
    case ", $recommends," in
    *", $package,"* | *", $package "*) ;;
    *) echo "FAIL: $package is not recommended" && exit 1 ;;
    esac
done
dpkg-deb -I "$deb" | grep -q "^ Recommends: " || { echo "FAIL: dpkg-deb -I shows no Recommends"; exit 1; }
echo PASS
