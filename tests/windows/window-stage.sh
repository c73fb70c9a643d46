#!/usr/bin/env bash
# veltrane.exe under Wine on a virtual display, driven as a user drives it: Tab
# to the edit field, type a path, Enter; the list's popup menu, opened by a
# right click and chosen from with the mouse, saves the log, which must hold
# veltrane-scan.exe's lines for the same tree, each ending in CR LF. Then
# "Check!" during a long scan: Enter answers the question No, "y" stops the
# scan, and the log, saved through Shift+F10 this time, ends with the stop line.
# Resting on a row of that list shows the row's whole line in a tooltip, another
# row's after a move, none below the last row. The screen is read where a look
# matters: warning rows red and the rest not, the gauge black on white, at 96
# and 144 DPI (Wine's LogPixels). Last, the list of WINDOW-FILL-BENCH.exe,
# 1,010,000 lines: its scroll bar's thumb dragged to the end must show the last.
# Usage: window-stage.sh VELTRANE.exe VELTRANE-SCAN.exe WINDOW-FILL-BENCH.exe SHOWN-WINDOWS.exe [SCREENSHOT-FOLDER]
# Needs WINEPREFIX set up, Xvfb, twm, xdotool and ImageMagick.
set -uo pipefail
window_exe=$(realpath "$1")
scan_exe=$(realpath "$2")
fill_exe=$(realpath "$3")
shown_exe=$(realpath "$4")
shots=${5:-}
scratch=$(mktemp -d)
xvfb= twm_pid= app=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  [ -n "$twm_pid" ] && kill "$twm_pid" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
failed=0
fail() { echo "--- window: $*"; failed=1; }

# Waits up to $1 seconds for the command after it to succeed.
until_true() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -ge $deadline ] && return 1
    sleep 0.2
  done
}

# A display of our own: Xvfb picks a free number itself. twm places new windows
# where they ask, without waiting for a click, and never grabs the server.
Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$scratch/display" >/dev/null 2>&1 &
xvfb=$!
until_true 20 test -s "$scratch/display" || { echo "--- window: Xvfb did not start"; exit 1; }
export DISPLAY=:$(cat "$scratch/display")
printf 'RandomPlacement\nUsePPosition "on"\nNoGrabServer\n' >"$scratch/twmrc"
twm -f "$scratch/twmrc" >/dev/null 2>&1 &
twm_pid=$!

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
tree=$scratch/tree
mkdir -p "$tree/sub"
mode1='\000\327\377\341\177\367\237\371\127\375\001\201'
{ printf "$mode1"; head -c 4084 /dev/zero; printf "$mode1"; head -c 2036 /dev/zero; } >"$tree/a.bin"
head -c 5000 /dev/zero >"$tree/b.bin"
{ head -c 2048 /dev/zero; printf "$mode1"; head -c 2036 /dev/zero; } >"$tree/sub/c.bin"
head -c 100 /dev/zero >"$tree/sub/d.txt"
# Long enough to ask about while it is read: a sparse file costs no disc. Its
# lines run past the list's right edge, one with letters outside ASCII.
long="$scratch/a folder whose name runs on past the right edge of the list"
mkdir -p "$long"
head -c 100 /dev/zero >"$long/a – größer.bin"
truncate -s 200G "$long/b-long.bin"

expected=$(cd "$scratch" && wine "$scan_exe" "$(windows_path "$tree")" 2>/dev/null)
[ -n "$expected" ] || fail "veltrane-scan.exe printed nothing"

window_id() { xdotool search --name '^Veltrane$' 2>/dev/null | head -n 1; }
# The top left of the window's client area on the screen, as "X Y".
# (xdotool's position counts the window manager's frame in.)
# twm lets the focus follow the mouse, but misses the pointer's entry when the
# window is found before twm has framed it; and it offers no activation. The
# pointer then leaves the window and enters it again at X Y: focus given by
# twm's own rule reaches Wine as a window manager's would, where focus set on
# the window directly left Wine's keyboard focus nowhere now and then.
focus_on() { # focus_on ID X Y, a spot of the window's bare face
  xdotool getwindowfocus 2>/dev/null | grep -qx "$1" && return 0
  xdotool mousemove 0 0 mousemove "$2" "$3"
  xdotool windowfocus "$1" 2>/dev/null
  false
}
# A click on the bare face activates the window as Windows does, whatever the
# focus said: the control that had the keyboard's focus has it again.
activate_at() { xdotool mousemove "$1" "$2" click 1; }
origin() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }'
}
# The distinct colours of a screen rectangle W H X Y, one "#RRGGBB" per line.
colours() {
  import -window root -crop "$1x$2+$3+$4" +repage -depth 8 txt:- 2>/dev/null |
    sed -n 's/.* \(#[0-9A-F]\{6\}\).*/\1/p' | sort -u
}
scale() { echo $(($1 * dpi / 96)); }

# Saves the list through its popup menu into $1, a Linux path: opened with the
# right button and its item clicked when $2 is "mouse", else from the keyboard.
save_log() {
  local target=$1 how=$2
  local x=$((ox + $(scale 60))) y=$((oy + $(scale 100)))
  rm -f "$target"
  if [ "$how" = mouse ]; then
    xdotool mousemove "$x" "$y" click 3
  else
    # A click gives the list the focus; Shift+F10 opens its menu.
    xdotool mousemove "$x" "$y" click 1
    xdotool key shift+F10
  fi
  menu_open() { shown | grep -q '^#32768'; }
  until_true 10 menu_open || { fail "$dpi DPI, $how: no popup menu; showing: $(shown | cut -f1 | tr '\n' ' ')"; return 1; }
  if [ "$how" = mouse ]; then
    # The menu's top left is where the button went down; its one item below.
    xdotool mousemove "$((x + $(scale 30)))" "$((y + $(scale 10)))" click 1
  else
    xdotool key Down Return
  fi
  until_true 20 sh -c 'xdotool search --name "^Save As$" >/dev/null 2>&1' || { fail "no save dialog"; return 1; }
  # The dialog opens with the focus in its name field.
  xdotool type --delay 5 "$(windows_path "$target")"
  xdotool key Return
  until_true 20 test -f "$target" || { fail "the log was not saved to $target"; return 1; }
  until_true 10 sh -c '! xdotool search --name "^Save As$" >/dev/null 2>&1'
}

# The windows that show, as shown_windows.exe prints them: class, tab, text.
shown() { wine "$shown_exe" 2>/dev/null; }
# The texts of the tooltips that show.
shown_tips() { shown | sed -n 's/^tooltips_class32\t//p'; }

# The mouse resting on a row of the list whose lines are the log $1 shows that
# row's whole line; moved to the other row, that one's; below the last row,
# none; back on the first, its line again.
tooltips() {
  local log=$1 lines
  lines=$(wc -l <"$log")
  [ "$lines" = 2 ] || { fail "$dpi DPI: the tooltips want a list of 2 lines, not $lines"; return; }
  local row want
  # Row 3 is the empty space below the last line.
  for row in 1 2 3 1; do
    want=$(sed -n "${row}p" "$log" | tr -d '\r')
    xdotool mousemove "$((ox + $(scale 200)))" "$((oy + $(scale 80) + 2 + (row - 1) * $(scale 16) + $(scale 8)))"
    tip_is() { [ "$(shown_tips)" = "$want" ]; }
    until_true 20 tip_is || fail "$dpi DPI: resting on row $row the tooltip says [$(shown_tips)], not [$want]"
    [ -n "$shots" ] && [ "$row" = 1 ] && import -window root "$shots/tooltip-$dpi.png"
  done
}

drive() {
  dpi=$1
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  wine "$window_exe" >/dev/null 2>&1 &
  app=$!
  has_window() { [ -n "$(window_id)" ]; }
  until_true 60 has_window || { fail "$dpi DPI: no window"; return; }
  local id
  id=$(window_id)
  read -r ox oy < <(origin "$id")
  xdotool mousemove "$((ox + 4))" "$((oy + 4))"
  until_true 10 focus_on "$id" "$((ox + 4))" "$((oy + 4))" || fail "$dpi DPI: the window never got the keyboard's focus"
  activate_at "$((ox + 4))" "$((oy + 4))"
  [ -n "$shots" ] && import -window root -crop "$(scale 520)x$(scale 230)+$((ox - 10))+$((oy - 30))" "$shots/idle-$dpi.png"

  # Button1 has the focus at start; Tab moves to the edit field.
  xdotool key Tab
  xdotool type --delay 5 "$(windows_path "$tree")\\*"
  xdotool key Return
  # The idle look is back when the gauge's right end shows the window's face.
  local gx=$((ox + $(scale 330))) gy=$((oy + $(scale 36)))
  scanned() {
    local list
    list=$(colours "$(scale 200)" "$(scale 60)" "$((ox + $(scale 12)))" "$((oy + $(scale 84)))")
    [ "$(printf '%s\n' "$list" | wc -l)" -gt 1 ] && [ "$(colours 1 1 "$gx" "$gy")" != "#FFFFFF" ]
  }
  until_true 60 scanned || fail "$dpi DPI: the scan never showed its lines"
  save_log "$scratch/log-$dpi.txt" mouse || return
  if ! grep -q $'\r$' "$scratch/log-$dpi.txt" || grep -q $'[^\r]$' "$scratch/log-$dpi.txt"; then
    fail "$dpi DPI: the log's lines do not all end in CR LF"
  fi
  local got
  got=$(cat "$scratch/log-$dpi.txt")
  if [ "$got" != "$expected" ]; then
    fail "$dpi DPI: the log differs from veltrane-scan.exe's lines"
    diff <(printf '%s\n' "$expected") <(printf '%s\n' "$got") | head -10
  fi
  # Each visible row is red exactly when its line is a warning.
  local row=0 line has_red want_red
  while IFS= read -r line && [ $row -lt 4 ]; do
    line=${line%$'\r'}
    has_red=no
    colours "$(scale 440)" "$(scale 16)" "$((ox + $(scale 8) + 2))" "$((oy + $(scale 80) + 2 + row * $(scale 16)))" |
      grep -qx '#FF0000' && has_red=yes
    want_red=no
    case $line in *Warning*) want_red=yes ;; esac
    [ $has_red = $want_red ] || fail "$dpi DPI: row $row red: $has_red, a warning: $want_red: $line"
    row=$((row + 1))
  done <"$scratch/log-$dpi.txt"

  # A long scan: the gauge, the question, No, then Yes.
  xdotool mousemove "$((ox + $(scale 150)))" "$((oy + $(scale 18)))" click 1
  xdotool key End shift+Home
  xdotool type --delay 5 "$(windows_path "$long")\\*"
  xdotool key Return
  gauge_shown() { [ "$(colours 1 1 "$gx" "$gy")" = "#FFFFFF" ]; }
  until_true 30 gauge_shown || fail "$dpi DPI: no gauge during the scan"
  [ -n "$shots" ] && import -window root -crop "$(scale 520)x$(scale 230)+$((ox - 10))+$((oy - 30))" "$shots/scanning-$dpi.png"
  local gauge
  gauge=$(colours "$(scale 297)" "$(scale 17)" "$((ox + $(scale 80)))" "$((oy + $(scale 32)))" | tr '\n' ' ')
  [ "$gauge" = "#000000 #FFFFFF " ] || fail "$dpi DPI: the gauge is not black on white: $gauge"
  [ "$(colours 1 1 "$((ox + $(scale 80)))" "$((oy + $(scale 32)))")" = "#000000" ] || fail "$dpi DPI: the gauge has no border"
  question() { [ "$(xdotool search --name '^Veltrane$' 2>/dev/null | wc -l)" -ge 2 ]; }
  xdotool key Return
  until_true 20 question || fail "$dpi DPI: no question during the scan"
  xdotool key Return # No is the default
  until_true 20 sh -c '[ "$(xdotool search --name "^Veltrane$" 2>/dev/null | wc -l)" -lt 2 ]'
  gauge_shown || fail "$dpi DPI: No stopped the scan"
  xdotool key Return
  until_true 20 question || fail "$dpi DPI: no question the second time"
  xdotool key y
  until_true 30 sh -c "[ \"\$(import -window root -crop 1x1+$gx+$gy -depth 8 txt:- | sed -n 's/.* \(#[0-9A-F]\{6\}\).*/\1/p')\" != '#FFFFFF' ]" ||
    fail "$dpi DPI: Yes did not stop the scan"
  save_log "$scratch/stop-$dpi.txt" keys || return
  local last
  last=$(tail -n 1 "$scratch/stop-$dpi.txt")
  case $last in
    "Scan stopped before \"$(windows_path "$long")\\b-long.bin\" was checked to its end"*$'\r') ;;
    *) fail "$dpi DPI: the stopped scan's log ends with: $last" ;;
  esac
  tooltips "$scratch/stop-$dpi.txt"

  # Closed in the middle of a scan, the program ends at once.
  xdotool mousemove "$((ox + $(scale 150)))" "$((oy + $(scale 18)))" click 1
  xdotool key Return
  until_true 30 gauge_shown || fail "$dpi DPI: no gauge during the last scan"
  xdotool key alt+F4 2>/dev/null
  until_true 10 sh -c "! kill -0 $app 2>/dev/null" || fail "$dpi DPI: the window did not close during a scan"
}

run_at() {
  drive "$1"
  [ -n "$app" ] && kill "$app" 2>/dev/null
  app=
  # The next start must not find this window.
  until_true 20 sh -c '[ -z "$(xdotool search --name "^Veltrane$" 2>/dev/null)" ]'
}

for dpi in 96 144; do run_at $dpi; done

# The thumb, dragged from the top of the scroll bar to its bottom: the list box
# takes a 16-bit position from the drag unless told better.
drag_to_end() {
  dpi=96
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 96 /f >/dev/null 2>&1
  (cd "$scratch" && exec wine "$fill_exe" --stay) >/dev/null 2>&1 &
  app=$!
  until_true 60 test -s "$scratch/window-fill.txt" || { fail "the fill bench wrote nothing"; return; }
  echo "--- window: $(cat "$scratch/window-fill.txt")"
  local id
  id=$(window_id)
  read -r ox oy < <(origin "$id")
  xdotool mousemove "$((ox + 4))" "$((oy + 4))"
  until_true 10 focus_on "$id" "$((ox + 4))" "$((oy + 4))" || fail "the fill bench's window never got the keyboard's focus"
  first_row_drawn() { colours 200 16 "$((ox + 8 + 2))" "$((oy + 80 + 2))" | grep -qx '#000000'; }
  until_true 10 first_row_drawn || { fail "the fill bench's list is not drawn"; [ -n "$shots" ] && import -window root "$shots/fill.png"; xwininfo -id "$id" | head -8; }
  # The list's client area: inside its 2-pixel edge; the bar is 17 wide.
  local x=$((ox + 8 + 457 - 2 - 9)) from=$((oy + 80 + 2 + 17 + 3)) to=$((oy + 80 + 92 - 2 - 17 - 2))
  xdotool mousemove "$x" "$from" mousedown 1
  xdotool mousemove "$x" "$((from + 20))" mousemove "$x" "$to"
  xdotool mouseup 1
  # The list is where the drag left it when Alt+F4 comes.
  xdotool key alt+F4
  until_true 20 sh -c "! kill -0 $app 2>/dev/null" || fail "the fill bench did not close"
  local top
  top=$(tr -d '\r\n' <"$scratch/window-top.txt" 2>/dev/null)
  # 1,010,000 lines less the five rows that show.
  [ "$top" = 1009995 ] || fail "the thumb dragged to the end left the list's top at line ${top:-?}, not 1009995"
}
drag_to_end
[ -n "$app" ] && kill "$app" 2>/dev/null
app=
[ $failed -eq 0 ] && echo "--- window: the log, the colours, the gauge and the stop question as they should be"
exit $failed
