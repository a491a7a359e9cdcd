#!/usr/bin/env bash
# The README's run command, headless: the window's picture and tree show the
# home screen's header, its twelve tiles (nine in the grid), the last-played
# row and the device line; then each tile, tapped in a program of its own,
# opens a screen (the tree changes) or says why not (a notice), and the
# program still quits with status 0. No network interface is named, so the
# UPnP stack stays down (the tiles do not need it).
#   home-tiles.sh <path to lumivo>   (inside lan-run.sh)
set -euo pipefail
source "$(dirname "$0")/program-support.sh"
program=$1
[ "${LUMIVO_LAN:-}" = "1" ] || { echo "runs inside the test LAN only" >&2; exit 2; }
fresh_home

# run_with COMMANDS...: one program on the home folder, fed the commands
# 0.8 s apart after its start line; its standard output and error in $home/out.
run_with() {
  rm -f "$home/out"
  {
    for _ in $(seq 1 100); do grep -q "] Lumivo: started" "$home/out" 2>/dev/null && break; sleep 0.1; done
    sleep 0.5
    for c in "$@"; do echo "$c"; sleep 0.8; done
    echo quit
  } | env -u DISPLAY -u WAYLAND_DISPLAY LUMIVO_INTERFACE=lv-none0 LUMIVO_HOME="$home" LUMIVO_PHOTOS_DIR="$home/Pictures" \
      LUMIVO_MUSIC_DIR="$home/Music" timeout 60 "$program" --headless >"$home/out" 2>&1
}

mkdir -p "$home/Pictures" "$home/Music"
run_with tree || { echo "the program failed:" >&2; cat "$home/out" >&2; exit 1; }
cp "$home/out" "$home/home-tree"
for id in AppLogoWhite topEffectView infoLabel BTN_TEXT_PHOTO BTN_TEXT_VIDEO BTN_TEXT_MUSIC BTN_TEXT_WEB \
          BTN_TEXT_FILES BTN_TEXT_BROWSE BTN_TEXT_TAKE_PHOTO BTN_TEXT_RECORD_VIDEO BTN_TEXT_RECORD_AUDIO \
          BTN_TEXT_PAINT BTN_TEXT_HELP BTN_TEXT_SHARE historyButton; do
  grep -q "id=\"$id\"" "$home/home-tree" || { echo "no $id on the home screen:" >&2; cat "$home/home-tree" >&2; exit 1; }
done
grep -q 'text="Last played"' "$home/home-tree" || { echo "no last-played row" >&2; exit 1; }
folder=$(sed -n 's/^headless: screens in //p' "$home/home-tree" | head -1)
[ -s "$folder/window.png" ] || { echo "no window.png in '$folder'" >&2; exit 1; }

for id in BTN_TEXT_PHOTO BTN_TEXT_VIDEO BTN_TEXT_MUSIC BTN_TEXT_WEB BTN_TEXT_FILES BTN_TEXT_BROWSE \
          BTN_TEXT_TAKE_PHOTO BTN_TEXT_RECORD_VIDEO BTN_TEXT_RECORD_AUDIO BTN_TEXT_PAINT BTN_TEXT_HELP BTN_TEXT_SHARE; do
  frame=$(grep "id=\"$id\"" "$home/home-tree" | head -1 | sed -E 's/.*frame=\(([0-9.]+),([0-9.]+),([0-9.]+),([0-9.]+)\).*/\1 \2 \3 \4/')
  point=$(echo "$frame" | awk '{ printf "%.1f %.1f", $1 + $3 / 2, $2 + $4 / 2 }')
  rc=0
  run_with "tap $point" tree || rc=$?
  [ $rc -eq 0 ] || { echo "$id: the program ended with $rc:" >&2; cat "$home/out" >&2; exit 1; }
  # The tree after the tap: what follows the last "tap" answer.
  after=$(awk '/^ok$/ { n++ } n >= 1' "$home/out")
  if grep -q "Notice: .*\(is not there yet\|Error\)" "$home/out"; then
    continue
  fi
  before=$(grep -E "^ *(UI|LV|[A-Z][A-Za-z]+Controller)" "$home/home-tree" | sed 's/ offset=.*//' | sort | md5sum)
  now=$(echo "$after" | grep -E "^ *(UI|LV|[A-Z][A-Za-z]+Controller)" | sed 's/ offset=.*//' | sort | md5sum)
  [ "$before" != "$now" ] || { echo "$id: neither a screen nor a notice:" >&2; cat "$home/out" >&2; exit 1; }
done
echo "home screen and its tiles: ok"
