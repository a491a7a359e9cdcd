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

# start_program: one program on the home folder, its console on fd 3, its
# standard output and error in $home/out; waits for its start line.
start_program() {
  rm -f "$home/out" "$home/console"
  mkfifo "$home/console"
  env -u DISPLAY -u WAYLAND_DISPLAY LUMIVO_INTERFACE=lv-none0 LUMIVO_HOME="$home" LUMIVO_PHOTOS_DIR="$home/Pictures" \
    LUMIVO_MUSIC_DIR="$home/Music" "$program" --headless <"$home/console" >"$home/out" 2>&1 &
  pid=$!
  exec 3>"$home/console"
  console_out="$home/out"
  wait_started "$home/out"
}
# quit_program: "quit", then the program must end with status 0.
quit_program() {
  echo quit >&3
  exec 3>&-
  wait_until stopped "$pid" || { echo "the program did not end after quit:" >&2; cat "$home/out" >&2; exit 1; }
  local rc=0
  wait "$pid" || rc=$?
  pid=""
  [ $rc -eq 0 ] || { echo "the program ended with $rc:" >&2; cat "$home/out" >&2; exit 1; }
}
# tree_now: asks for the tree; its answer (what follows the request) in $tree.
tree_now() {
  local lines
  lines=$(wc -l <"$home/out")
  say tree
  tree=$(tail -n +"$((lines + 1))" "$home/out")
}
views() { grep -E "^ *(UI|LV|[A-Z][A-Za-z]+Controller)" | sed 's/ offset=.*//' | sort | md5sum; }

mkdir -p "$home/Pictures" "$home/Music"
start_program
tree_now
quit_program
echo "$tree" >"$home/home-tree"
folder=$(sed -n 's/^headless: screens in //p' "$home/out" | head -1)
for id in AppLogoWhite topEffectView infoLabel BTN_TEXT_PHOTO BTN_TEXT_VIDEO BTN_TEXT_MUSIC BTN_TEXT_WEB \
          BTN_TEXT_FILES BTN_TEXT_BROWSE BTN_TEXT_TAKE_PHOTO BTN_TEXT_RECORD_VIDEO BTN_TEXT_RECORD_AUDIO \
          BTN_TEXT_PAINT BTN_TEXT_HELP BTN_TEXT_SHARE historyButton; do
  grep -q "id=\"$id\"" "$home/home-tree" || { echo "no $id on the home screen:" >&2; cat "$home/home-tree" >&2; exit 1; }
done
grep -q 'text="Last played"' "$home/home-tree" || { echo "no last-played row" >&2; exit 1; }
[ -s "$folder/window.png" ] || { echo "no window.png in '$folder'" >&2; exit 1; }

for id in BTN_TEXT_PHOTO BTN_TEXT_VIDEO BTN_TEXT_MUSIC BTN_TEXT_WEB BTN_TEXT_FILES BTN_TEXT_BROWSE \
          BTN_TEXT_TAKE_PHOTO BTN_TEXT_RECORD_VIDEO BTN_TEXT_RECORD_AUDIO BTN_TEXT_PAINT BTN_TEXT_HELP BTN_TEXT_SHARE; do
  frame=$(grep "id=\"$id\"" "$home/home-tree" | head -1 | sed -E 's/.*frame=\(([0-9.]+),([0-9.]+),([0-9.]+),([0-9.]+)\).*/\1 \2 \3 \4/')
  point=$(echo "$frame" | awk '{ printf "%.1f %.1f", $1 + $3 / 2, $2 + $4 / 2 }')
  start_program
  say "tap $point"
  # The tap opens a screen (the tree changes) or shows a notice; either may
  # come a little after the tap's answer.
  before=$(views <"$home/home-tree")
  opened() {
    grep -q "Notice: .*\(is not there yet\|Error\)" "$home/out" && return 0
    tree_now
    [ "$(echo "$tree" | views)" != "$before" ]
  }
  wait_until opened || { echo "$id: neither a screen nor a notice:" >&2; cat "$home/out" >&2; exit 1; }
  quit_program
done
echo "home screen and its tiles: ok"
