#!/usr/bin/env bash
# A pasted script with a UTF-8 character in a comment pastes whole, and its
# decimal points stay decimal points, whatever the user's locale: the C locale
# with no LANG at all, and a German one, whose numbers have a decimal comma.
source "$(dirname "$0")/support/session.bash"

# Six tiles and four balls: 10 bodies, all made after the comment's "×". A
# cut at that character leaves only resetScene (OBJCOUNT 0). Lua's lexer
# copes with a locale's decimal comma, but turning the text "-0.5" into a
# number does not: under it the chunk stops there, with no body made.
scene="$work/tiles.lua"
cat >"$scene" <<'LUA'
-- tiles and balls
o = Stackora( IrrWindow)
o:resetScene()
-- a floor of 2 × 3 tiles, 4.5 units wide each, at a height read from text
local floor = "-0.5" + 0
for i = 0, 5 do
  o:addCube( (i % 2) * 4.5 - 2.25, floor, (i - i % 2) * 2.25 - 4.5, 4.5, 1, 4.5, 0)
end
for x = 0.5, 3.5 do
  o:addSphere( x * 2 - 4, 2.5, 0, 0.75, 1.5)
end
LUA
first_line=$(head -n1 "$scene")
editor_shows_scene() { [ "$(read_editor "$1" 2>/dev/null | head -n1)" = "$first_line" ]; }

# The German locale, made from Debian's locale sources into a folder of this
# test: nothing of the machine's configuration changes.
locales="$work/locales"
mkdir -p "$locales"
localedef -i de_DE -f UTF-8 "$locales/de_DE.UTF-8" >/dev/null 2>&1 ||
  fail "cannot make the de_DE.UTF-8 locale (Debian package locales)"
[ "$(LOCPATH=$locales LC_ALL=de_DE.UTF-8 /usr/bin/printf '%.1f' 1.5)" = "1,5" ] ||
  fail "the de_DE.UTF-8 locale made here does not write a decimal comma"

# paste_and_run NAME ENV...: the program started with the environment's
# locale variables changed so (env's arguments) gets the script with one
# Ctrl+V and builds all of it with F5.
paste_and_run() {
  local name=$1
  shift
  program_env=("$@")
  set_clipboard "$scene"
  start_program
  wait_for_panel "$name-start" 81 30
  key F3
  wait_for_editor "$name-shown" "$support/builtin-script.lua"
  paste_over_editor editor_shows_scene ||
    fail "$name: one Ctrl+V did not paste the script: $(read_editor "$last_shot" | head -3 | tr '\n' '|')"
  key F5
  wait_for_panel "$name-ran" 10 30
  note "$name: the pasted script ran whole, OBJCOUNT 10"
  key Escape
  wait_exit 10
  [ "$exit_status" -eq 0 ] || fail "$name: exit code $exit_status"
}

unset_locale=(-u LANG -u LANGUAGE -u LC_ALL -u LC_CTYPE -u LC_NUMERIC -u LC_MESSAGES)
paste_and_run C "${unset_locale[@]}"
paste_and_run de_DE "${unset_locale[@]}" LOCPATH="$locales" LC_ALL=de_DE.UTF-8
