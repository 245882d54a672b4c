#!/usr/bin/env bash
# Writes the performance report and its plot from the lines of one run of
# stackora_bench: report.sh RESULTS REPORT.md PLOT.png
# The report is bench/performance.md.in with the machine, the tables and the
# verdicts of this run filled in.
set -euo pipefail
results=$1
report=$2
plot=$3
here=$(cd "$(dirname "$0")" && pwd)

grep -q '^bodies=' "$results" || { echo "report.sh: no results in $results" >&2; exit 1; }

cpu=$(sed -n 's/^model name[[:space:]]*: *//p' /proc/cpuinfo | head -n1)
memory=$(awk '/^MemTotal:/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)
system=$(. /etc/os-release && echo "${PRETTY_NAME:-unknown}")
renderer=$(sed -n 's/^# renderer: //p' "$results" | head -n1)
version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo unknown; }
machine="- Run on $(date -u '+%Y-%m-%d %H:%M UTC'): $(nproc) processors ($cpu), $memory of memory, $system.
- Rendering: ${renderer:-unknown} in Xvfb, ${LP_NUM_THREADS:-$(nproc)} rasterizer threads.
- Libraries: Irrlicht $(version libirrlicht-dev), Bullet $(version libbullet-dev), Lua $(version liblua5.1-0-dev)."

tables=$(mktemp)
data=$(mktemp)
trap 'rm -f "$tables" "$data"' EXIT

awk -v data="$data" '
function field(name,    i, kv) {
  for (i = 1; i <= NF; ++i) {
    split($i, kv, "=")
    if (kv[1] == name) return kv[2]
  }
  return ""
}
function verdict(value, limit) {
  if (value == "") return "–"
  return (value + 0 <= limit) ? value : "**" value "**"
}
function sized(bodies, largest, other) { return bodies == 16384 ? largest : other }
# The largest scene has targets of its own for the creation, the rebuild and the reset;
# the two large scenes, where the physics step weighs, for the frame.
function large(bodies) { return bodies >= 4000 }
# Whether any scene of the run has a count other than 0 in `counts`.
function anyNonZero(counts,    i) {
  for (i = 1; i <= count; ++i) if (counts[i] != "0") return 1
  return 0
}
/^bodies=/ {
  n = ++count
  bodies[n] = field("bodies")
  frame[n] = field("frame_ratio"); low[n] = field("frame_ratio_low"); high[n] = field("frame_ratio_high")
  step[n] = field("step_ratio"); steplow[n] = field("step_ratio_low"); stephigh[n] = field("step_ratio_high")
  cpu[n] = field("frame_cpu_ratio"); own[n] = field("own_share"); nullframe[n] = field("null_frame_ratio")
  create[n] = field("create_ratio"); rebuild[n] = field("rebuild_ratio"); reset[n] = field("reset_ratio")
  rss[n] = field("rss_ratio")
  seen[n] = sprintf("| %s | %.1f | %.1f | %s | %s |", field("bodies"),
    field("engine_drawing_frame_ms") > 0 ? 1000 / field("engine_drawing_frame_ms") : 0,
    field("own_drawing_frame_ms") > 0 ? 1000 / field("own_drawing_frame_ms") : 0,
    field("own_drawing_draw_ratio"), field("floor_draw_ratio"))
  print field("bodies"), field("frame_ms"), field("baseline_ms"), field("null_frame_ms"), field("null_baseline_ms"),
    field("rebuild_ms"), field("bare_rebuild_ms"), field("reset_ms"), field("bare_reset_ms") > data
  times[n] = sprintf("| %s | %s / %s | %s / %s | %s / %s | %s / %s | %s / %s | %s | %s | %s / %s | %s / %s | %s / %s |",
    field("bodies"), field("frame_ms"), field("baseline_ms"), field("null_frame_ms"), field("null_baseline_ms"),
    field("step_ms"), field("bare_step_ms"), field("sync_ms"), field("bare_sync_ms"),
    field("status_ms"), field("bare_status_ms"), field("draw_ms"), field("null_draw_ms"),
    field("rebuild_ms"), field("bare_rebuild_ms"), field("reset_ms"), field("bare_reset_ms"),
    field("create_ms"), field("direct_create_ms"))
  if (field("rss_first_mb") != "")
    memory[n] = sprintf("| %s | %s | %s → %s MiB (%s) | %s → %s MiB (%s) | %s → %s MiB (%s) |", field("bodies"),
      field("bodies") == 81 ? "100" : "10",
      field("rss_first_mb"), field("rss_last_mb"), verdict(field("rss_ratio"), 1.02),
      field("null_rss_first_mb"), field("null_rss_last_mb"), field("null_rss_ratio"),
      field("bare_rss_first_mb"), field("bare_rss_last_mb"), field("bare_rss_ratio"))
  deviation[n] = field("deviation")
  pixels[n] = field("pixel_deviation")
  heap[n] = field("heap_rebuild_ratio"); heapms[n] = field("heap_rebuild_ms"); bareheapms[n] = field("bare_heap_rebuild_ms")
  heapdev[n] = field("heap_deviation")
  raw[n] = $0
}
END {
  print "Ratios of the program over the direct implementation (targets: frame in the OpenGL window ≤ 0.75 at 4,000 and ≤ 0.60 at 16,384 bodies, physics step ≤ 0.90 at 4,000 and 16,384 bodies, frame and step ≤ 1.00 at 81 and 1,000; processor time ≤ 1.00; own share ≤ 0.002 of the frame; creation ≤ 1.1; rebuild and reset ≤ 1.1 and at 16,384 bodies creation ≤ 0.2, rebuild ≤ 0.1 and reset ≤ 0.05; memory ≤ 1.02; a figure in bold misses its target):"
  print ""
  print "| bodies | frame, OpenGL (95 % interval) | physics step (95 % interval) | frame, processor time | own share | frame, null driver | script creation | rebuild (F5) | reset | memory after rebuilds |"
  print "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  for (i = 1; i <= count; ++i)
    printf "| %s | %s (%s–%s) | %s (%s–%s) | %s | %s | %s | %s | %s | %s | %s |\n", bodies[i],
      verdict(frame[i], bodies[i] == 16384 ? 0.60 : bodies[i] >= 4000 ? 0.75 : 1.0), low[i], high[i],
      verdict(step[i], large(bodies[i]) ? 0.90 : 1.0), steplow[i], stephigh[i],
      verdict(cpu[i], 1.0), verdict(own[i], 0.002), nullframe[i], verdict(create[i], sized(bodies[i], 0.2, 1.1)),
      verdict(rebuild[i], sized(bodies[i], 0.1, 1.1)),
      verdict(reset[i], sized(bodies[i], 0.05, 1.1)), rss[i] == "" ? "–" : verdict(rss[i], 1.02)
  for (i = 1; i <= count; ++i) if (heap[i] != "") {
    print ""
    printf "F5 of %s bodies over a heap of crates that has settled for half a second, against the direct implementation\047s rebuild: %s (target ≤ 0.1), %s / %s ms%s.\n",
      bodies[i], verdict(heap[i], 0.1), heapms[i], bareheapms[i],
      heapdev[i] == "0" ? "; both heaps were bit-identical when F5 came" : "; **the two heaps had moved apart**"
  }
  print ""
  print "Times in milliseconds, program / direct implementation where both are given. Frames: medians per frame, in the OpenGL window unless marked null; step: the physics step; copy: every body\047s position and rotation to its node; status: building and setting the status text; draw: the direct implementation\047s drawing, from beginScene to endScene; reset: the window\047s resetScene against the bare libraries taking the bodies out one by one."
  print ""
  print "| bodies | frame, OpenGL | frame, null driver | step | copy | status | draw, OpenGL | draw, null | rebuild (F5 / bare) | reset (program / bare) | creation (script / direct) |"
  print "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  for (i = 1; i <= count; ++i) print times[i]
  print ""
  print "What a user sees: frames per second in the window, with the engine\047s `drawAll` drawing the bodies as before and with the program\047s own drawing, in frames paired side by side; the program\047s drawing and the floor (every body `drawAll` draws, by the cheapest correct fixed-function loop, nothing left out) over the engine\047s drawing:"
  print ""
  print "| bodies | frames a second, engine\047s drawing | frames a second, program\047s drawing | drawing, program / engine | drawing, floor / engine |"
  print "|---:|---:|---:|---:|---:|"
  for (i = 1; i <= count; ++i) print seen[i]
  print ""
  print "Resident size of a fresh process after the first and after the last of repeated rebuilds, each followed by one frame (ratio in brackets; the target is the program in the OpenGL window):"
  print ""
  print "| bodies | rebuilds | program, OpenGL | program, null driver | bare libraries, OpenGL |"
  print "|---:|---:|---:|---:|---:|"
  for (i = 1; i <= count; ++i) if (i in memory) print memory[i]
  print ""
  if (anyNonZero(deviation))
    print "The program'\''s world and nodes and the direct implementation'\''s drifted apart in this run (deviation ≠ 0 in the raw lines: bodies and nodes that differed), so their frames did not simulate exactly the same states."
  else
    print "After every repetition the program'\''s world and nodes and the direct implementation'\''s were bit-identical (deviation=0): both sides simulated and showed exactly the same states."
  if (anyNonZero(pixels))
    print "The two sides\047 pictures differed after some repetition (pixel_deviation ≠ 0 in the raw lines: pixels that differed), so they did not draw exactly the same."
  else
    print "One more pair of frames after every repetition, each side\047s picture read back from the X server, gave the very same pixels on both sides outside the status panel (pixel_deviation=0): the drawing is the same work."
  print ""
  print "The raw lines of the run:"
  print ""
  print "```"
  for (i = 1; i <= count; ++i) print raw[i]
  print "```"
}' "$results" > "$tables"

awk -v machine="$machine" -v tables="$tables" '
/^@MACHINE@$/ { print machine; next }
/^@RESULTS@$/ { while ((getline line < tables) > 0) print line; next }
{ print }' "$here/performance.md.in" > "$report"

gnuplot <<EOF
set terminal pngcairo size 1400,560 font "DejaVu Sans,11"
set output "$plot"
set multiplot layout 1,2
set xlabel "bodies"
set logscale xy
set xrange [60:22000]
set xtics (81, 1000, 4000, 16384)
set grid
set key top left
set title "Frame cost against the number of bodies"
set ylabel "milliseconds per frame (median)"
plot "$data" using 1:2 with linespoints lw 2 pt 7 title "program, OpenGL", \
     "$data" using 1:3 with linespoints lw 2 pt 6 dt 2 title "bare libraries, OpenGL", \
     "$data" using 1:4 with linespoints lw 2 pt 5 title "program, null driver", \
     "$data" using 1:5 with linespoints lw 2 pt 4 dt 2 title "bare libraries, null driver"
set title "Rebuild (F5) and scene reset against the number of bodies"
set ylabel "milliseconds (median)"
plot "$data" using 1:6 with linespoints lw 2 pt 7 title "F5, program", \
     "$data" using 1:7 with linespoints lw 2 pt 6 dt 2 title "rebuild, bare libraries", \
     "$data" using 1:8 with linespoints lw 2 pt 5 title "reset, program", \
     "$data" using 1:9 with linespoints lw 2 pt 4 dt 2 title "reset, bare libraries (one by one)"
unset multiplot
EOF
