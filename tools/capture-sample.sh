#!/usr/bin/env bash
# Captures a rectangle of a sample screen through the real libpixdump and
# leaves the BMP, a PNG of it and a PNG of the whole screen for a person to
# look at:
#
#   bash tools/capture-sample.sh [UPPER_X UPPER_Y LOWER_X LOWER_Y]
#
# (default 40 30 199 129, of a 320 x 200 screen in rows of 336 pixels). The
# JVM runs where /data is build/capture-sample/ (tools/with-data-dir.sh),
# so the file lands in build/capture-sample/data/log/quarn_image.bmp. Needs
# root; installs what it needs and builds build/host when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

rect=("$@")
if (($# == 0)); then
  rect=(40 30 199 129)
elif (($# != 4)); then
  echo "usage: capture-sample.sh [UPPER_X UPPER_Y LOWER_X LOWER_Y]" >&2
  exit 2
fi

bash tools/install-deps.sh
if [[ ! -f build/host/build.ninja ]]; then
  cmake -S . -B build/host -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build build/host --target pixdump quarn_service

out=$PWD/build/capture-sample
mkdir -p "$out/data/log"
rm -f "$out/data/log/quarn_image.bmp"

# The sample screen: colour bands, a grid and a frame; the pixels past the
# width of each row are magenta, so a crop that ignores the stride shows it.
/usr/bin/python3 - "$out/data/screen.tscr" "$out/screen.png" <<'PY'
import struct, sys
from PIL import Image
width, height, stride = 320, 200, 336
rows = bytearray()
img = Image.new("RGBA", (width, height))
for y in range(height):
    for x in range(stride):
        if x >= width:
            p = (255, 0, 255, 255)
        elif x < 2 or y < 2 or x >= width - 2 or y >= height - 2:
            p = (255, 255, 255, 255)
        elif x % 40 == 0 or y % 40 == 0:
            p = (0, 0, 0, 255)
        else:
            p = (x * 255 // width, y * 255 // height, 255 - x * 255 // width, 255)
        rows += bytes(p)
        if x < width:
            img.putpixel((x, y), p)
with open(sys.argv[1], "wb") as f:
    f.write(b"TSCR" + struct.pack("<IIIi", width, height, stride, 1) + rows)
img.save(sys.argv[2])
PY

jar=build/host/peers/java/quarn-service.jar
TRAMIX_SCREEN_IMAGE=/data/screen.tscr ANDROID_LOG_FILE=/data/capture.log \
  bash tools/with-data-dir.sh "$out" \
  java -Xcheck:jni -Djava.library.path="$PWD/build/host/lib" -cp "$jar" \
  com.korvane.quarntest.QuarnMiscService "${rect[@]}"

bmp=$out/data/log/quarn_image.bmp
/usr/bin/python3 - "$bmp" "$out/quarn_image.png" <<'PY'
import sys
from PIL import Image
with Image.open(sys.argv[1]) as img:
    img.convert("RGB").save(sys.argv[2])
    print(f"{sys.argv[1]}: {img.size[0]} x {img.size[1]} pixels")
PY
echo "screen:  $out/screen.png"
echo "capture: $bmp ($(stat -c '%s bytes, mode %a' "$bmp"))"
echo "         $out/quarn_image.png"
echo "log:     $out/data/capture.log"
