#!/usr/bin/env bash
# F3 shows the editor holding the built-in script and gives it the keyboard:
# typed text lands in it. F3 hides it and keeps the text. Selecting all,
# typing a new script and pressing F5 rebuilds the scene from that script.
source "$(dirname "$0")/support/session.bash"

builtin="$support/builtin-script.lua"
editor_area="800x500+0+100"

start_program
wait_for_panel start 81 30

key F3
wait_for_editor shown "$builtin"
shown=$last_shot
# The edit box's own fill, the colour most of the shown editor has.
fill=$(convert "$shown" -crop "$editor_area" +repage -format %c histogram:info:- | sort -rn | head -n1 | grep -o '#[0-9A-F]\{6\}')
note "F3 showed the editor with the built-in script, on $fill"

filled_pixels() {
  convert "$1" -crop "$editor_area" +repage -fill black +opaque "$fill" -fill white -opaque "$fill" \
    -format "%[fx:int(mean*w*h+0.5)]" info:
}

type_text "x = 1 "
{ printf 'x = 1 '; cat "$builtin"; } >"$work/typed.lua"
wait_for_editor typed "$work/typed.lua"
note "typed text went into the editor at its cursor"

key F3
deadline=$((SECONDS + 10))
while :; do
  shot hidden
  filled=$(filled_pixels "$last_shot")
  [ "$filled" -lt 1000 ] && break
  [ $SECONDS -ge $deadline ] && fail "F3 did not hide the editor: $filled pixels still show its fill"
  sleep 0.2
done
read_editor "$last_shot" | grep -q "Stackora" && fail "the hidden editor's text is still on the screen"
note "F3 hid the editor"

# Hidden, it has lost the keyboard: this typing goes nowhere.
type_text "zz"
key F3
wait_for_editor shown-again "$work/typed.lua"
note "F3 showed it again with the typed text kept and nothing typed while hidden"

replacement="o = Stackora( IrrWindow) o:resetScene() o:addCube( 0, 0, 0, 8, 8, 8, 0, './media/rockwall.png')"
key ctrl+a
type_text "$replacement"
printf '%s\n' "$replacement" >"$work/replacement.lua"
wait_for_editor replaced "$work/replacement.lua"
note "Ctrl+A and typing replaced the whole text"

key F5
wait_for_panel rebuilt-with-editor 1 30
key F3
deadline=$((SECONDS + 10))
while :; do
  shot rebuilt
  [ "$(filled_pixels "$last_shot")" -lt 1000 ] && break
  [ $SECONDS -ge $deadline ] && fail "F3 did not hide the editor after F5"
  sleep 0.2
done
# One cube before the camera, no floor, no walls: the clear colour all round.
for point in 5,75 795,75 5,595 795,595 400,595 200,400 600,400; do
  colour=$(convert "$last_shot" -format "%[pixel:p{$point}]" info:)
  [ "$colour" = "srgb(200,200,200)" ] || fail "at $point the rebuilt scene shows $colour, not the empty background"
done
centre=$(convert "$last_shot" -format "%[pixel:p{400,300}]" info:)
[ "$centre" = "srgb(200,200,200)" ] && fail "the new cube is not in the middle of the view"
note "F5 rebuilt the scene from the typed script: one cube, OBJCOUNT 1"

key Escape
wait_exit 10
[ "$exit_status" -eq 0 ] || fail "exit code $exit_status"
