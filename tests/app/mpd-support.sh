# Sourced: mpd on the other host of the test LAN, with its UPnP database and
# neighbours plugins and the null output (in time with the clock).
#   mpd_start DIR   starts it (its files in DIR); sets mpd_pid
#   mpd_check DIR   within 25 s `mpc ls` lists the program's media server as
#                   "Lumivo: Peer Box", its Music folder lists songs, and one
#                   of them plays; fails (exit 1) otherwise
# (inside lan-run.sh --two-hosts; mpd ends with the test's namespace at the latest)
mpd_start() {
local dir=$1
mkdir -p "$dir/playlists"
cat >"$dir/mpd.conf" <<EOF
playlist_directory "$dir/playlists"
state_file "$dir/state"
sticker_file "$dir/sticker.sql"
log_file "$dir/mpd.log"
bind_to_address "127.0.0.1"
port "6612"
auto_update "no"
zeroconf_enabled "no"
database {
  plugin "upnp"
}
neighbors {
  plugin "upnp"
}
audio_output {
  type "null"
  name "null"
  sync "yes"
  mixer_type "none"
}
EOF
nsenter -t "$LUMIVO_LAN_PEER_PID" -n mpd --no-daemon --stderr "$dir/mpd.conf" >"$dir/mpd.out" 2>&1 &
mpd_pid=$!
}

mpc() { nsenter -t "$LUMIVO_LAN_PEER_PID" -n timeout 20 mpc -h 127.0.0.1 -p 6612 "$@"; }

mpd_check() (
dir=$1
fail() {
  echo "FAIL $1" >&2
  echo "--- mpd's output" >&2; cat "$dir/mpd.out" "$dir/mpd.log" 2>/dev/null | tail -n 60 >&2
  exit 1
}
server="Lumivo: Peer Box"
listed=""
for _ in $(seq 1 250); do
  listed=$(mpc ls 2>/dev/null || true)
  grep -qxF "$server" <<<"$listed" && break
  sleep 0.1
done
grep -qxF "$server" <<<"$listed" || fail "mpc ls does not list \"$server\" within 25 s: $listed $(mpc listneighbors 2>&1)"
echo "ok   mpc ls lists $server"

music=$(mpc ls "$server" 2>&1) || fail "mpc ls \"$server\": $music"
echo "ok   mpc ls \"$server\": $(tr '\n' ' ' <<<"$music")"
grep -qxF "$server/Music" <<<"$music" || fail "no Music folder: $music"
# Songs are listed by their titles, and are what listall finds below a folder.
all="$server/Music/All Music"
folders=$(mpc ls "$server/Music" 2>&1) || fail "mpc ls \"$server/Music\": $folders"
grep -qxF "$all" <<<"$folders" || fail "no All Music folder: $folders"
listed=$(mpc ls "$all" 2>&1) || fail "mpc ls \"$all\": $listed"
songs=$(mpc listall "$all" 2>&1) || fail "mpc listall \"$all\": $songs"
[ -n "$songs" ] && [ "$songs" = "$listed" ] || fail "the songs of \"$all\": listed $listed; songs $songs"
echo "ok   mpc ls \"$all\" lists songs: $(tr '\n' ' ' <<<"$songs")"
song=$(head -n 1 <<<"$songs")
mpc add "$song" >/dev/null 2>&1 || fail "mpc add \"$song\": $(mpc add "$song" 2>&1)"
mpc play >/dev/null 2>&1 || fail "mpc play"
for _ in $(seq 1 300); do
  status=$(mpc status 2>&1 || true)
  grep -qE '^\[playing\] .* 0:0[2-9]/' <<<"$status" && break
  sleep 0.1
done
grep -qE '^\[playing\] .* 0:0[2-9]/' <<<"$status" || fail "the song does not play: $status"
echo "ok   mpc plays it: $(grep '^\[playing\]' <<<"$status")"
mpc stop >/dev/null 2>&1 || true
)
