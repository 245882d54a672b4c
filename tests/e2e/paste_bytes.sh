#!/usr/bin/env bash
# Scripts that are not plain ASCII, and large ones, paste whole with one
# Ctrl+V and F5 runs all of them: a Latin-1 comment and string, UTF-8 behind
# a byte-order mark, and scripts of 100 KB and of 1 MiB, as long as the
# editor holds (xclip sends it in pieces, INCR). Each one's last body is made only if everything before it
# arrived: OBJCOUNT tells. stackora-check, given the same file, makes as
# many bodies as the window did.
source "$(dirname "$0")/support/session.bash"

# F5 narrows each character to one byte, so "é" is one byte long in Lua
# whether the file held it in Latin-1 or in UTF-8.
latin1="$work/latin1.lua"
printf -- '-- caf\xe9, in Latin-1\no = Stackora( IrrWindow)\no:resetScene()\n'\
'o:addCube( 0, -0.5, 0, 20, 1, 20, 0)\nif #"\xe9" == 1 then o:addSphere( 0, 2, 0, 1, 1) end\n' >"$latin1"
marked="$work/marked.lua"
printf '\xef\xbb\xbf-- 2 \xc3\x97 2 tiles, in UTF-8 behind a byte-order mark\no = Stackora( IrrWindow)\no:resetScene()\n'\
'for i = 0, 3 do o:addCube( (i %% 2) * 4 - 2, -0.5, (i - i %% 2) * 2 - 2, 4, 1, 4, 0) end\n'\
'if #"\xc3\x97" == 1 then o:addSphere( 0, 2, 0, 1, 1) end\n' >"$marked"

# large FILE BYTES BODIES: a script of at least BYTES, mostly comments, with
# a floor and then BODIES - 1 crates spread evenly through it.
large() {
  local lines=$(($2 / 64)) every i
  every=$((lines / ($3 - 1)))
  {
    echo "o = Stackora( IrrWindow)"
    echo "o:resetScene()"
    echo "o:addCube( 0, -0.5, 0, 400, 1, 400, 0)"
    for ((i = 1; i <= lines; i++)); do
      if ((i % every == 0 && i / every < $3)); then
        printf 'o:addCube( %d, 1, %d, 2, 2, 2, 0) -- crate %05d of the large scene\n' $((i / every % 50 * 4 - 100)) $((i / every / 50 * 4)) $((i / every))
      else
        printf -- '-- line %07d: padding that makes this script as large as wanted\n' "$i"
      fi
    done
  } >"$1"
}
large "$work/100k.lua" 102400 21
# Some lines short of 1 MiB, then a last comment that makes it exactly that.
large "$work/1m.lua" 1000000 101
short=$((1048576 - $(stat -c %s "$work/1m.lua")))
{ printf -- '--%*s' $((short - 3)) '' | tr ' ' x; echo; } >>"$work/1m.lua"
[ "$(stat -c %s "$work/100k.lua")" -ge 102400 ] && [ "$(stat -c %s "$work/1m.lua")" -eq 1048576 ] ||
  fail "the large scripts came out smaller than 100 KB, or not of 1 MiB"

start_program
wait_for_panel start 81 30
key F3
wait_for_editor shown "$support/builtin-script.lua"

# paste_and_run FILE OBJCOUNT: Ctrl+A, one Ctrl+V and F5 make OBJCOUNT bodies.
paste_and_run() {
  local name started
  name=$(basename "$1")
  set_clipboard "$1"
  started=$(now)
  key ctrl+a ctrl+v F5
  wait_for_panel "ran-$name" "$2" 30
  note "$name ($(stat -c %s "$1") bytes) pasted whole: F5 made $2 bodies, $(seconds "$(since "$started")") s after the keys"
  checked=$(cd "$build" && env -u DISPLAY ./stackora-check --seconds 0 "$1" 2>&1) ||
    fail "stackora-check does not pass $name: $checked"
  [[ $checked == "$1: $2 bodies made;"* ]] || fail "the window made $2 bodies of $name, stackora-check says: $checked"
}
paste_and_run "$latin1" 2
paste_and_run "$marked" 5
paste_and_run "$work/100k.lua" 21
paste_and_run "$work/1m.lua" 101

running || fail "stackora ended: $(program_stderr)"
key Escape
wait_exit 10
[ "$exit_status" -eq 0 ] || fail "exit code $exit_status"
