# Shared by the end-to-end scripts, which source it with their own arguments:
#   <path of stackora> <build folder>
# It puts the script on a private X server of its own (Xvfb, no window
# manager), starts and stops the program, takes screenshots into
# <build folder>/e2e-screenshots and reads the program's text from them.

set -u

support=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# Never drive the desktop the tests were started from: unless with-display.sh
# gave this script a private server of its own, it gets one now.
if [ -z "${DISPLAY:-}" ] || [ "${STACKORA_PRIVATE_DISPLAY:-}" != "$DISPLAY" ]; then
  exec "$support/../../with-display.sh" bash "$0" "$@"
fi

stackora=$(realpath "$1")
build=$(realpath "$2")
media="$build/media"
font="$media/fontcourier.bmp"
tools="$build/tests/e2e"
shots="$build/e2e-screenshots"
test_name=$(basename "$0" .sh)
caption="Irrlicht - Bullet - Lua Demo"
mkdir -p "$shots"
rm -f "$shots/$test_name"-*.png
work=$(mktemp -d)

pid=""
wid=""
helper_pids=()

cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  for helper in "${helper_pids[@]}"; do
    kill "$helper" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

note() {
  echo "ok: $*"
}

# start_program [folder]: starts stackora in the folder (the build folder,
# where ./media lies, by default) and waits for its window. The arguments of
# env in program_env change its environment.
program_env=()
start_program() {
  local folder=${1:-$build}
  : >"$work/stdout"
  : >"$work/stderr"
  (cd "$folder" && exec env "${program_env[@]}" "$stackora" >"$work/stdout" 2>"$work/stderr") &
  pid=$!
  wid=""
  local deadline=$((SECONDS + 30))
  while [ $SECONDS -lt $deadline ]; do
    kill -0 "$pid" 2>/dev/null || fail "stackora ended before its window appeared: $(cat "$work/stderr")"
    wid=$(xdotool search --name "^$caption\$" 2>/dev/null | head -n1)
    [ -n "$wid" ] && return 0
    sleep 0.1
  done
  fail "no window captioned \"$caption\" within 30 s"
}

program_stderr() { cat "$work/stderr"; }

# Helpers that can fail set globals instead of printing: a failure inside
# $(...) would end only the subshell.

# shot NAME: a screenshot of the window into <test>-NAME.png, named by $last_shot.
last_shot=""
shot() {
  last_shot="$shots/$test_name-$1.png"
  import -window "$wid" "$last_shot" 2>/dev/null || fail "cannot take the screenshot $1"
}

# read_text FILE X1 Y1 X2 Y2 [EXPECTED]: the text drawn in the project's font there.
read_text() {
  "$tools/screen_text" "$1" "$font" "$2" "$3" "$4" "$5" ${6:+"$6"}
}

# The status panel is the static text at (10,10)-(150,60).
read_panel() { read_text "$1" 10 10 150 60; }

# panel_shows TEXT OBJCOUNT SHOOTSTR: whether the panel's three lines are those.
panel_shows() {
  local lines
  mapfile -t lines <<<"$1"
  [ ${#lines[@]} -eq 3 ] && [[ ${lines[0]} =~ ^FPS:\ [0-9]+$ ]] &&
    [ "${lines[1]}" = "OBJCOUNT: $2" ] && [ "${lines[2]}" = "SHOOTSTR: $3" ]
}

# wait_for_panel NAME OBJCOUNT SHOOTSTR: polls screenshots until the panel
# reads so (30 s at most); the last screenshot is NAME ($last_shot).
wait_for_panel() {
  local text deadline=$((SECONDS + 30))
  while :; do
    shot "$1"
    text=$(read_panel "$last_shot")
    panel_shows "$text" "$2" "$3" && return 0
    [ $SECONDS -ge $deadline ] && fail "the panel does not read OBJCOUNT: $2, SHOOTSTR: $3; it reads: $(echo "$text" | tr '\n' '|')"
    sleep 0.2
  done
}

# The editor is the edit box at (0,100)-(800,600).
read_editor() { read_text "$1" 0 100 800 600 ${2:+"$2"}; }

# wait_for_editor NAME EXPECTED-FILE: polls until the editor shows exactly the
# file's lines, cut where the window cuts them (30 s at most).
wait_for_editor() {
  local deadline=$((SECONDS + 30))
  while :; do
    shot "$1"
    read_editor "$last_shot" "$2" >"$work/editor.txt" 2>"$work/editor-diff.txt" && return 0
    [ $SECONDS -ge $deadline ] && fail "the editor does not show $(basename "$2"): $(cat "$work/editor-diff.txt")"
    sleep 0.2
  done
}

# editor_shows_part_of FILE SCREENSHOT: whether the editor shows at least
# ten lines, each the start of FILE's line at the same place; the editor may
# show any stretch of the text, so the first line read is looked for among
# the file's lines.
editor_shows_part_of() {
  local read_lines file_lines first i j
  mapfile -t read_lines < <(read_editor "$2" 2>/dev/null)
  mapfile -t file_lines <"$1"
  # The blinking cursor may stand on the last line: leave it out.
  [ ${#read_lines[@]} -ge 10 ] || return 1
  for ((first = 0; first < ${#file_lines[@]}; first++)); do
    for ((i = 0; i < ${#read_lines[@]} - 1; i++)); do
      j=$((first + i))
      [ $j -lt ${#file_lines[@]} ] || continue 2
      [ -n "${read_lines[i]}" ] || [ -z "${file_lines[j]// /}" ] || continue 2
      [[ ${file_lines[j]} == "${read_lines[i]}"* ]] || continue 2
    done
    return 0
  done
  return 1
}

# Keys go to the window; the X server's own key events need the pointer over it.
key() { xdotool key --window "$wid" "$@" 2>/dev/null; }
key_down() { xdotool keydown --window "$wid" "$1" 2>/dev/null; }
key_up() { xdotool keyup --window "$wid" "$1" 2>/dev/null; }
type_text() { xdotool type --window "$wid" --delay 15 "$1" 2>/dev/null; }

# The pointer rests at the window's centre, where the camera keeps it.
pointer_to_centre() { xdotool mousemove --window "$wid" 400 300 2>/dev/null; }
click() { xdotool click "$@" 2>/dev/null; }

running() { kill -0 "$pid" 2>/dev/null; }

# Wall time in whole milliseconds, which bash compares without a calculator:
# now, the milliseconds since a `now`, and such a span as seconds.
now() { date +%s%3N; }
since() { echo $(($(now) - $1)); }
seconds() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }

# wait_exit SECONDS: waits for the program to end; its exit code goes to $exit_status.
exit_status=""
wait_exit() {
  local deadline=$((SECONDS + $1))
  while running; do
    [ $SECONDS -ge $deadline ] && fail "stackora still runs $1 s later"
    sleep 0.1
  done
  exit_status=0
  wait "$pid" || exit_status=$?
  pid=""
}

# Everything below the status panel, whose FPS changes from frame to frame.
scene_area="800x530+0+70"

# wait_until_still NAME: waits (30 s at most) until two screenshots in a row
# show the same scene, that is until the bodies have come to rest; the last
# screenshot is NAME ($last_shot).
wait_until_still() {
  local deadline=$((SECONDS + 30))
  shot "$1"
  cp "$last_shot" "$work/previous.png"
  while :; do
    sleep 0.3
    shot "$1"
    [ "$(pixels_differing "$work/previous.png" "$last_shot" "$scene_area")" -eq 0 ] && return 0
    [ $SECONDS -ge $deadline ] && fail "the scene does not come to rest"
    cp "$last_shot" "$work/previous.png"
  done
}

# pixels_differing A B GEOMETRY: how many pixels of the region (WxH+X+Y) differ.
pixels_differing() {
  convert "$1" -crop "$3" +repage "$work/a.png"
  convert "$2" -crop "$3" +repage "$work/b.png"
  compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 | cut -d' ' -f1
}

# Above the horizon of the start view only the start scene's stack of boxes
# rises: not_sky SCREENSHOT counts the pixels there that are not background.
sky_band="800x40+0+70"
not_sky() {
  convert "$1" -crop "$sky_band" +repage -fill black -opaque "rgb(200,200,200)" -fill white +opaque black \
    -format "%[fx:int(mean*w*h+0.5)]" info:
}

# wait_for_clipboard FILE: until another program asking the clipboard gets the file.
wait_for_clipboard() {
  local deadline=$((SECONDS + 10))
  until [ "$(xclip -selection clipboard -o 2>/dev/null)" = "$(cat "$1")" ]; do
    [ $SECONDS -ge $deadline ] && fail "the clipboard does not hold $(basename "$1")"
    sleep 0.1
  done
}

# set_clipboard FILE: another program (xclip) takes the clipboard with the text.
set_clipboard() {
  xclip -selection clipboard -quiet <"$1" >/dev/null 2>&1 &
  helper_pids+=($!)
  wait_for_clipboard "$1"
}

# own_clipboard FILE: a long-lived program takes the clipboard and answers
# every request with what the file holds then; its X window is $owner_window.
# copy_again makes it take the clipboard once more, as a person copying again
# in an editor.
owner_pid=""
owner_window=""
own_clipboard() {
  /usr/bin/python3 "$support/clipboard_owner.py" "$1" >"$work/owner-window" 2>"$work/owner-stderr" &
  owner_pid=$!
  helper_pids+=($owner_pid)
  wait_for_clipboard "$1"
  owner_window=$(cat "$work/owner-window")
}

# clipboard_owner: the X window that owns the clipboard now (0 for none).
clipboard_owner() {
  /usr/bin/python3 -c 'from Xlib import display
d = display.Display()
owner = d.get_selection_owner(d.intern_atom("CLIPBOARD"))
print(getattr(owner, "id", owner))'
}
copy_again() {
  kill -USR1 "$owner_pid"
  wait_for_clipboard "$1"
}

# paste_over_editor CHECK: one Ctrl+A and one Ctrl+V in the shown editor, then
# polls until the command CHECK SCREENSHOT accepts what it shows (30 s at
# most, as wait_for_editor: the editor's blinking cursor can hide a
# character or add a line of its own, and on a busy machine the screenshots
# can fall into the cursor's shown half of the blink many times running).
paste_over_editor() {
  key ctrl+a
  key ctrl+v
  local deadline=$((SECONDS + 30))
  while :; do
    shot pasted
    "$1" "$last_shot" && return 0
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.2
  done
}
