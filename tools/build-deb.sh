#!/usr/bin/env bash
# Builds the system-wide Debian package from a release executable, after
# checking the desktop entry and the AppStream metainfo.
#
#   tools/build-deb.sh <velomir executable> <version> <output folder>
#
# Prints the path of the .deb. A system-wide install is updated by the
# package manager; the program's own updater leaves it alone.
set -euo pipefail
cd "$(dirname "$0")/.."

program=$1
version=$2
out=$3
architecture=$(dpkg --print-architecture)
work=$out/deb
rm -rf "$work"
mkdir -p "$work/tree/DEBIAN" "$work/shlibs/debian"

desktop-file-validate packaging/linux/org.velomir.Velomir.desktop
appstreamcli validate --no-net packaging/linux/org.velomir.Velomir.metainfo.xml >/dev/null

tools/stage-package.sh "$program" "$work/tree" usr
strip --strip-unneeded "$work/tree/usr/bin/velomir"

# The libraries the program links, as dpkg-shlibdeps finds them; it wants a debian/control beside it.
printf 'Source: velomir\n\nPackage: velomir\nArchitecture: any\n' >"$work/shlibs/debian/control"
depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O -e"$(realpath ../tree/usr/bin/velomir)" 2>/dev/null |
  sed -n 's/^shlibs:Depends=//p')
[[ -n $depends ]] || {
  echo "build-deb: dpkg-shlibdeps found no libraries" >&2
  exit 1
}

cat >"$work/tree/DEBIAN/control" <<CONTROL
Package: velomir
Version: $version
Architecture: $architecture
Maintainer: The Velomir developers <maintainers@velomir.org>
Installed-Size: $(du -sk "$work/tree/usr" | cut -f1)
Depends: $depends, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good
Recommends: gstreamer1.0-plugins-bad, gstreamer1.0-libav, gnome-keyring | kwalletmanager
Section: video
Priority: optional
Homepage: https://velomir.org
Description: desktop client for live IPTV
 Velomir connects to Xtream Codes accounts, M3U playlists with XMLTV guides
 and public directories of free channels, shows their programme guide as a
 time grid and plays live HLS streams.
CONTROL

deb=$out/velomir_${version}_${architecture}.deb
dpkg-deb --root-owner-group -Zxz --build "$work/tree" "$deb" >/dev/null
echo "$deb"
