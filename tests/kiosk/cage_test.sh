#!/usr/bin/env bash
# The kiosk unit's command under a real headless cage: the program, installed as the package
# lays it out, comes up as a window that fills cage's output, and its lines leave through
# cage's stderr, which the unit sends to the journal. Prints the time from the command's start
# to the first screenshot that shows the full-screen dashboard.
#
# cage refuses to run as root: as root the session runs as uid 65534 (nobody), with a runtime
# folder and a home that user owns; as anyone else it runs as that user.
#
#   cage_test.sh BUILD_DIR UNIT_FILE WORK_DIR     (CMAKE, CAGE, GRIM, CONVERT: the tools)
set -uo pipefail
build=$1
unit=$2
work=$3
cmake=${CMAKE:-cmake}
cage=${CAGE:-cage}
grim=${GRIM:-grim}
convert=${CONVERT:-convert}
kPaintTimeoutS=60   # generous: the first start of Qt on a loaded machine
kMinSpanPercent=(90 75)  # of the output's width and height that the page's content spans

rm -rf "$work"
mkdir -p "$work"
# The session's user must reach every file it uses: a world-readable folder outside the tree.
stage=$(mktemp -d /tmp/nivra-kiosk.XXXXXX)
chmod 755 "$stage"
cage_pid=
finish() {
  [ -n "$cage_pid" ] && kill "$cage_pid" 2> /dev/null && wait "$cage_pid" 2> /dev/null
  rm -rf "$stage"
}
trap finish EXIT
fail() { echo "FAILED: $*"; exit 1; }

"$cmake" --install "$build" --prefix "$stage/usr" > "$work/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$work/install.log")"
mkdir -m 700 "$stage/run" "$stage/home"
mkdir -m 755 "$stage/shots"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chown 65534:65534 "$stage/run" "$stage/home" "$stage/shots"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
session_env=(PATH=/usr/bin:/bin HOME="$stage/home" XDG_RUNTIME_DIR="$stage/run"
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1)

# The unit's command and environment, with the program's paths moved into the staged install.
command=()
for word in $(sed -n 's/^ExecStart=//p' "$unit"); do
  if [[ $word == /usr/* && -e "$stage$word" ]]; then command+=("$stage$word"); else command+=("$word"); fi
done
[ "${command[0]}" = /usr/bin/cage ] || fail "ExecStart does not run /usr/bin/cage: ${command[*]}"
command[0]=$cage
while read -r assignment; do session_env+=("$assignment"); done < <(sed -n 's/^Environment=//p' "$unit")
echo "command: ${command[*]}"

# The colours of the pixels in a box of a screenshot, one hex value a line.
colours() {  # file width height x y
  "$convert" "$1" -crop "$2x$3+$4+$5" +repage -format %c histogram:info:- |
    sed -n 's/.*\(#[0-9A-F]\{6\}\).*/\1/p'
}
size() { "$convert" "$1" -format '%wx%h' info:; }

# cage's own picture of an empty output: its size and its background colour.
env -i "${session_env[@]}" "${as_user[@]}" "$cage" -- "$grim" "$stage/shots/empty.png" \
  > "$work/empty.log" 2>&1 || fail "cage with grim alone: $(cat "$work/empty.log")"
output=$(size "$stage/shots/empty.png")
background=$(colours "$stage/shots/empty.png" "${output%x*}" "${output#*x}" 0 0)
[ "$(wc -l <<< "$background")" -eq 1 ] || fail "the empty output is not one colour: $background"
echo "output: $output, background $background"
width=${output%x*}
height=${output#*x}

# Where a frameless window that fills the output puts the top of the speed dial's scale arc:
# the gauge page lies below the tab bar, inside the pages' margins, above the bottom bar (the
# form's fixed pixel sizes), and its dials keep to the widest 2:1 box centred in it. A title
# bar, or a window short of the output, moves it. (The headless output's screenshots show only
# what was painted again lately, so static parts such as a title bar need not be in them.)
speed_arc_top() {  # width height: prints "x y"
  local page_w=$(( $1 - 8 )) page_h=$(( $2 - 105 )) box_h centre_y radius
  box_h=$(( page_w >= 2 * page_h ? page_h : page_w / 2 ))
  centre_y=$(( 40 + (page_h - box_h) / 2 + box_h / 2 ))
  radius=$(( box_h / 2 - 5 ))
  echo "$(( 4 + page_w / 4 )) $(( centre_y - radius ))"
}
read -r arc_x arc_y < <(speed_arc_top "$width" "$height")

# The window fills the output: what differs from cage's background spans nearly all of it
# (cage paints black, as the window does, so the page's content marks the window's extent;
# a window at the program's own 794 x 400 covers 62 % of the width and 56 % of the height),
# no title bar sits over it (the top rows are mostly the page's black, not a decoration's
# grey, and the speed dial's arc is at the top the output's size gives it), and the gauge
# page's zone colours (green, red) are painted.
full_screen_dashboard() {  # file
  [ "$(size "$1")" = "$output" ] || return 1
  local top
  top=$("$convert" "$1" -crop "${width}x8+0+0" +repage -format %c histogram:info:- | sort -rn |
    sed -n '1s/.*\(#[0-9A-F]\{6\}\).*/\1/p')
  [ "$top" = "$background" ] || return 1
  local box
  box=$("$convert" "$1" -bordercolor "$background" -border 1 -format %@ info: 2> /dev/null)
  [[ $box =~ ^([0-9]+)x([0-9]+) ]] || return 1
  (( BASH_REMATCH[1] * 100 >= width * kMinSpanPercent[0] &&
     BASH_REMATCH[2] * 100 >= height * kMinSpanPercent[1] )) || return 1
  colours "$1" 5 5 $(( arc_x - 2 )) $(( arc_y - 2 )) | grep -qxF '#0000FF' || return 1
  local all
  all=$(colours "$1" "$width" "$height" 0 0)
  grep -qxF '#009900' <<< "$all" && grep -qxF '#990000' <<< "$all"
}

start_ns=$(date +%s%N)
env -i "${session_env[@]}" "${as_user[@]}" "${command[@]}" > "$work/cage.out" 2> "$work/cage.err" &
cage_pid=$!
shot="$stage/shots/shot.png"
painted_ms=
while [ $(( ($(date +%s%N) - start_ns) / 1000000000 )) -lt $kPaintTimeoutS ]; do
  kill -0 "$cage_pid" 2> /dev/null || fail "cage ended: $(cat "$work/cage.err")"
  socket=$(cd "$stage/run" && ls wayland-? 2> /dev/null | head -n 1)
  if [ -n "$socket" ] && env -i XDG_RUNTIME_DIR="$stage/run" WAYLAND_DISPLAY="$socket" \
      "${as_user[@]}" "$grim" "$shot" 2> /dev/null && full_screen_dashboard "$shot"; then
    painted_ms=$(( ($(date +%s%N) - start_ns) / 1000000 ))
    break
  fi
  sleep 0.1
done
[ -f "$shot" ] && cp "$shot" "$work/last-shot.png"
[ -n "$painted_ms" ] ||
  fail "no full-screen dashboard within ${kPaintTimeoutS} s (last screenshot: $work/last-shot.png)"
echo "first full-screen dashboard after $painted_ms ms"

# No ECU port in this session: the program says so on stderr, and the line leaves through cage.
grep -q '^Marlek trip computer: cannot open the ECU port' "$work/cage.err" ||
  fail "the program's line is not on cage's stderr: $(cat "$work/cage.err")"
echo "kiosk checks passed"
