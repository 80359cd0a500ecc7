#!/usr/bin/env bash
# Checks the desktop integration as a desktop would read it: the menu entry
# passes desktop-file-validate, the MIME package compiles with
# update-mime-database and names every type the entry opens, the icons are
# well-formed SVG, and `cmake --install` puts all of them where the
# desktops look for them.
#   tools/check-desktop-files.sh <source folder> <build folder>
set -euo pipefail
src=$1
build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

desktop-file-validate "$src/desktop/zembra.desktop"
desktop-file-validate "$src/desktop/zvmailbackup.desktop"
desktop-file-validate "$src/desktop/zvrestore.desktop"
desktop-file-validate "$src/desktop/zvplaner.desktop"
desktop-file-validate "$src/desktop/zvstarter.desktop"

mkdir -p "$work/mime/packages"
cp "$src/desktop/zembra-mime.xml" "$work/mime/packages/zembra.xml"
cp "$src/desktop/zvrestore-mime.xml" "$work/mime/packages/zvrestore.xml"
# The system's own package knows gzip (and zip), which ZvRestore opens too.
[ -f /usr/share/mime/packages/freedesktop.org.xml ] && cp /usr/share/mime/packages/freedesktop.org.xml "$work/mime/packages/"
update-mime-database "$work/mime" 2>/dev/null
for ext in buj rsj vfj cuj gze enc; do
  grep -q ":\*\.$ext\$" "$work/mime/globs2" || { echo "no MIME type for .$ext" >&2; exit 1; }
done
for entry in zembra zvrestore; do
  types=$(sed -n 's/^MimeType=//p' "$src/desktop/$entry.desktop" | tr ';' '\n' | sed '/^$/d')
  for type in $types; do
    [ -f "$work/mime/$type.xml" ] || { echo "$entry.desktop opens $type, which no package defines" >&2; exit 1; }
  done
done

# Installed for everyone, ZvRestore claims only the suite's own types; gzip
# and zip are added for a user who asks ("Set file associations").
if sed -n 's/^MimeType=//p' "$src/desktop/zvrestore.desktop" | tr ';' '\n' | sed '/^$/d' | grep -v '^application/x-zembra-'; then
  echo "zvrestore.desktop claims types that are not the suite's own" >&2
  exit 1
fi

for icon in "$src"/desktop/icons/*.svg; do
  /usr/bin/python3 -c 'import sys, xml.etree.ElementTree as E; r = E.parse(sys.argv[1]).getroot(); sys.exit(0 if r.tag.endswith("svg") else 1)' "$icon" \
    || { echo "not an SVG picture: $icon" >&2; exit 1; }
done

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in share/applications/zembra.desktop share/applications/zvmailbackup.desktop share/applications/zvplaner.desktop \
         share/applications/zvstarter.desktop share/mime/packages/zembra.xml \
         share/applications/zvrestore.desktop share/mime/packages/zvrestore.xml \
         share/icons/hicolor/scalable/apps/zvrestore.svg \
         share/icons/hicolor/scalable/apps/zembra.svg share/icons/hicolor/scalable/apps/zembra-tray.svg; do
  [ -f "$work/prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
echo "desktop entry, MIME types and icons: fine"
