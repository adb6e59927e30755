#!/usr/bin/env bash
# Lays out Velomir's files as a package holds them: the program, its desktop
# entry, its icons in the hicolor theme and the AppStream metainfo.
#
#   tools/stage-package.sh <velomir executable> <folder> [<prefix>]
#
# Without a prefix the folder gets bin/ and share/ at its top, as an update
# package (and `make install`) has them; with "usr" it is the tree of the
# system package.
set -euo pipefail
cd "$(dirname "$0")/.."

program=$1
root=$2${3:+/$3}
id=org.velomir.Velomir

install -D -m 0755 "$program" "$root/bin/velomir"
install -D -m 0644 packaging/linux/$id.desktop "$root/share/applications/$id.desktop"
install -D -m 0644 packaging/linux/$id.metainfo.xml "$root/share/metainfo/$id.metainfo.xml"
install -D -m 0644 icons/32x32.png "$root/share/icons/hicolor/32x32/apps/$id.png"
install -D -m 0644 icons/128x128.png "$root/share/icons/hicolor/128x128/apps/$id.png"
install -D -m 0644 icons/128x128@2x.png "$root/share/icons/hicolor/256x256/apps/$id.png"
