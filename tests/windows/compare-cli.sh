#!/usr/bin/env bash
# The Windows scanner, run under Wine, must print the lines the Linux one prints
# for the same tree, once paths are written with backslashes and CR LF is read
# as LF. Lower-case ASCII names keep case rules and short names out of it.
# Then presses Ctrl-C on the Windows scanner through STOP-KEY-CHECK.exe, on a
# console of Wine's in a terminal that script(1) gives it.
# Usage: compare-cli.sh LINUX-SCANNER WINDOWS-SCANNER.exe STOP-KEY-CHECK.exe
set -uo pipefail
linux=$1
windows=$2
stopcheck=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree=$scratch/tree
mkdir -p "$tree/sub/deeper" "$tree/.dot" "$tree/other"

# The data of a Mode 1 and of a Mode 2 XA signature at the start of a block.
mode1='\000\327\377\341\177\367\237\371\127\375\001\201'
mode2='\250\375\001\176\177\237\237\327\327\341\141\210'
clean() { head -c "$2" /dev/zero >"$1"; }
clean "$tree/a.bin" 5000
clean "$tree/empty.bin" 0
{ printf "$mode1"; head -c 4084 /dev/zero; printf "$mode2"; head -c 2036 /dev/zero; } >"$tree/b.bin"
for _ in $(seq 1 103); do printf "$mode1"; head -c 2036 /dev/zero; done >"$tree/sub/many.bin"
clean "$tree/sub/deeper/c.txt" 100
printf "$mode1" >"$tree/.dot/hidden.bin"
printf "$mode1" >"$tree/other/linked.bin"
# A link to a folder is never walked into; Wine shows it as a reparse point.
ln -s ../other "$tree/sub/link"

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
failed=0
compare() {
  local name=$1 linux_args=$2 windows_args=$3
  local lo wo ls ws
  lo=$(cd "$scratch" && eval "\"$linux\" $linux_args" 2>/dev/null; echo "exit $?")
  wo=$(cd "$scratch" && eval "wine \"$windows\" $windows_args" 2>/dev/null; echo "exit $?")
  # Z:\tmp\x -> /tmp/x; CR LF -> LF.
  wo=$(printf '%s' "$wo" | tr -d '\r' | sed -e 's/Z:\\/\//g' -e 's/\\/\//g')
  if [ "$lo" != "$wo" ]; then
    echo "--- $name: the lines differ"
    diff <(printf '%s\n' "$lo") <(printf '%s\n' "$wo") | head -20
    failed=1
  elif ! printf '%s' "$lo" | grep -qi 'file "'; then
    echo "--- $name: no line of a file at all"
    failed=1
  else
    echo "--- $name: same $(printf '%s\n' "$lo" | wc -l) lines"
  fi
}
t=$tree
w=$(windows_path "$tree")
compare "a folder" "'$t'" "'$w'"
compare "a folder, step 1, 2 jobs" "--step 1 --jobs 2 '$t'" "--step 1 --jobs 2 '$w'"
compare "mode 1, quiet" "--quiet --mode 1 '$t'" "--quiet --mode 1 '$w'"
compare "a mask" "'$t/sub/*.bin'" "'$w\\sub\\*.bin'"
compare "a mask with ?" "'$t/?.bin'" "'$w\\?.bin'"
compare "a file named" "'$t/b.bin'" "'$w\\b.bin'"
compare "relative paths" "tree/b.bin tree/sub" "'tree\\b.bin' tree/sub"
# Without the newline conversion the lines must end in CR LF.
wine "$windows" "$w" >"$scratch/raw" 2>/dev/null
lines=$(grep -c '' "$scratch/raw")
crlf=$(grep -c $'\r$' "$scratch/raw")
if [ "$lines" -eq 0 ] || [ "$lines" != "$crlf" ]; then
  echo "--- the Windows lines do not end in CR LF: $crlf of $lines"
  failed=1
fi

# Files far too large to be read before the key, holding nothing on the disk.
mkdir "$scratch/stop"
truncate -s 8G "$scratch/stop/a.bin" "$scratch/stop/b.bin"
script -qec "wine '$stopcheck' '$windows' '$(windows_path "$scratch/stop")' '$(windows_path "$scratch/verdicts.txt")'" \
  /dev/null </dev/null >/dev/null 2>&1
status=$?
passed=$(grep -c '^ok:' "$scratch/verdicts.txt" 2>/dev/null)
passed=${passed:-0}
if [ $status -ne 0 ] || [ "$passed" -ne 5 ]; then
  echo "--- Ctrl-C: $passed of 5 checks passed"
  cat "$scratch/verdicts.txt" 2>/dev/null
  failed=1
else
  echo "--- Ctrl-C: the scan stops as on Linux"
fi

# A folder its reader may not enter. Root passes every permission, under Wine
# too, so this runs as nobody, with copies of both scanners it can reach and a
# Wine prefix of its own.
if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
  open=$(mktemp -d /tmp/veltrane-nobody.XXXXXX)
  chmod 755 "$open"
  cp "$linux" "$windows" "$open/"
  mkdir -p "$open/tree/shut" "$open/tree/open" "$open/prefix"
  printf "$mode1" >"$open/tree/shut/hidden.bin"
  clean "$open/tree/open/a.bin" 100
  chmod 000 "$open/tree/shut"
  chown nobody "$open/prefix"
  chmod -R a+rX "$open/tree/open" "$open/$(basename "$linux")" "$open/$(basename "$windows")"
  as_nobody() { (cd "$open" && setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$open" \
    WINEPREFIX="$open/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" "$@"); }
  as_nobody wineboot -i >/dev/null 2>&1
  lo=$(as_nobody "./$(basename "$linux")" "$open/tree" 2>/dev/null; echo "exit $?")
  wo=$(as_nobody wine "./$(basename "$windows")" "$(windows_path "$open/tree")" 2>/dev/null; echo "exit $?")
  as_nobody wineserver -k 2>/dev/null
  wo=$(printf '%s' "$wo" | tr -d '\r' | sed -e 's/Z:\\/\//g' -e 's/\\/\//g')
  if [ "$lo" != "$wo" ] || ! printf '%s' "$lo" | grep -q "shut"; then
    echo "--- a folder shut to its reader: the lines differ"
    diff <(printf '%s\n' "$lo") <(printf '%s\n' "$wo") | head -10
    failed=1
  else
    echo "--- a folder shut to its reader: same $(printf '%s\n' "$lo" | wc -l) lines"
  fi
  chmod 700 "$open/tree/shut"
  rm -rf "$open"
fi
exit $failed
