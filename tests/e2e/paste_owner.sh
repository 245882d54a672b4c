#!/usr/bin/env bash
# A program that keeps the clipboard (as an editor or a browser does) and
# whose text changes between two pastes: each single Ctrl+V brings what the
# clipboard holds at that moment, never nothing and never the text before.
# A paste only asks: the program that copied still owns the clipboard after
# it, and still has the text for everyone after the window has quit.
source "$(dirname "$0")/support/session.bash"

first="$support/paste-scene.lua"
second="$work/second-scene.lua"
cat >"$second" <<'LUA'
o = Stackora( IrrWindow)
o:resetScene()
o:addCube( 0, -0.5, 0, 20, 1, 20, 0)
o:addCube( 0, 1, 0, 2, 2, 2, 1)
o:addCube( 0, 3, 0, 2, 2, 2, 1)
LUA
copied="$work/copied.lua"

start_program
wait_for_panel start 81 30
cp "$first" "$copied"
own_clipboard "$copied"
key F3
wait_for_editor shown "$support/builtin-script.lua"

# paste_and_run FILE OBJCOUNT: one Ctrl+A, Ctrl+V must show FILE, and F5 then
# builds it; what went wrong is kept in $problems, so one run tells both pastes.
problems=()
owner_kept() {
  local now
  now=$(clipboard_owner)
  [ "$now" = "$owner_window" ] || problems+=("$1 the clipboard belongs to window $now, not to the program that copied ($owner_window)")
}
expected=""
editor_shows_expected() { read_editor "$1" "$expected" >/dev/null 2>&1; }
paste_and_run() {
  local name what
  name=$(basename "$1")
  expected=$1
  if ! paste_over_editor editor_shows_expected; then
    what="something else: $(read_editor "$last_shot" | head -3 | tr '\n' '|')"
    # An empty editor shows only its cursor.
    [ -z "$(read_editor "$last_shot" | tr -d ' \n_')" ] && what="nothing"
    [ "$1" != "$first" ] && [ "$(read_editor "$last_shot" | head -n3)" = "$(head -n3 "$first")" ] &&
      what="the text copied before, $(basename "$first")"
    problems+=("one Ctrl+V while the clipboard held $name pasted $what")
    return
  fi
  note "one Ctrl+V pasted $name"
  owner_kept "after pasting $name"
  wait_for_clipboard "$1"
  key F5
  wait_for_panel "ran-$name" "$2" 30
  note "F5 built $name: OBJCOUNT $2"
}

paste_and_run "$first" 5
cp "$second" "$copied"
copy_again "$copied"
paste_and_run "$second" 3

key Escape
wait_exit 10
[ "$exit_status" -eq 0 ] || fail "exit code $exit_status"
owner_kept "once the window has quit"
[ ${#problems[@]} -eq 0 ] || fail "$(printf '%s; ' "${problems[@]}")"
wait_for_clipboard "$second"
note "the program that copied still owns the clipboard, and still gives its text once the window has quit"
