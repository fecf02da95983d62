#!/usr/bin/env bash
# Draws the application icon (an evening star held in a V, on paper) and writes the PNG sizes and
# the Windows icon file next to this script. Needs Debian's ImageMagick 6; the results are committed,
# so the build itself never runs this.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
convert=/usr/bin/convert

paper='#f4ecdb'
ink='#2b2620'
inkMuted='#6f6656'
accent='#b5462f'

# One master drawn at 1024 pixels; every size is a filtered reduction of it.
master=$(mktemp --suffix=.png)
bitmaps=$(mktemp --suffix=.ico)
trap 'rm -f "$master" "$bitmaps"' EXIT

"$convert" -size 1024x1024 xc:none \
    -fill "$paper" -stroke "$inkMuted" -strokewidth 28 \
    -draw "roundrectangle 40,40 984,984 180,180" \
    -fill none -stroke "$ink" -strokewidth 116 -draw "stroke-linejoin round stroke-linecap round polyline 250,330 512,800 774,330" \
    -fill "$accent" -stroke none -draw "circle 512,330 512,240" \
    "PNG32:$master"

for size in 16 32 48 256; do
    "$convert" "$master" -filter Lanczos -resize "${size}x${size}" -strip "PNG32:$here/Vesper-$size.png"
done

# The Windows icon: 16, 32 and 48 pixels as 32-bit bitmaps (ImageMagick writes those), and 256 pixels
# stored as the PNG itself, which ImageMagick 6 would write as a bitmap too.
"$convert" "$here/Vesper-16.png" "$here/Vesper-32.png" "$here/Vesper-48.png" "$bitmaps"

/usr/bin/python3 - "$bitmaps" "$here/Vesper-256.png" "$here/../windows/Vesper.ico" <<'PYTHON'
import struct, sys

bitmaps, png, out = sys.argv[1:]
data = open (bitmaps, "rb").read()
_, _, count = struct.unpack_from ("<HHH", data, 0)
entries = []
for i in range (count):
    width, height, colours, _, planes, bits, size, offset = struct.unpack_from ("<BBBBHHII", data, 6 + 16 * i)
    entries.append ((width, height, colours, planes, bits, data[offset:offset + size]))
entries.append ((0, 0, 0, 1, 32, open (png, "rb").read()))

header = struct.pack ("<HHH", 0, 1, len (entries))
offset = 6 + 16 * len (entries)
directory, images = b"", b""
for width, height, colours, planes, bits, image in entries:
    directory += struct.pack ("<BBBBHHII", width, height, colours, 0, planes, bits, len (image), offset + len (images))
    images += image
open (out, "wb").write (header + directory + images)
PYTHON
