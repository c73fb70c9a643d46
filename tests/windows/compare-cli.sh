#!/usr/bin/env bash
# The Windows scanner, run under Wine, must print the lines the Linux one prints
# for the same tree, once paths are written with backslashes and CR LF is read
# as LF. Lower-case ASCII names keep case rules and short names out of it.
# Then presses Ctrl-C on the Windows scanner through STOP-KEY-CHECK.exe, on a
# console of Wine's in a terminal that script(1) gives it.
# Then checks what only Windows has: names no Windows entry can hold, options
# that start with "/", lists as Windows programs write them; and, on a console
# again, names outside ASCII through CONSOLE-CHECK.exe.
# Usage: compare-cli.sh LINUX-SCANNER WINDOWS-SCANNER.exe STOP-KEY-CHECK.exe CONSOLE-CHECK.exe
set -uo pipefail
linux=$1
windows=$2
stopcheck=$3
consolecheck=$4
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
# Standard input as an image, from a pipe and from a file: read as it comes.
compare "an image piped in" "--image - < <(cat '$t/b.bin')" "--image - < <(cat '$t/b.bin')"
compare "an image from a file on standard input" "--image - < '$t/b.bin'" "--image - < '$t/b.bin'"
compare "relative paths" "tree/b.bin tree/sub" "'tree\\b.bin' tree/sub"
# A path from the root is a path: options start with "--" on Windows too.
compare "a path from the root" "'$t/b.bin'" "'$t/b.bin'"

# What the Windows scanner alone must say: its exit status, a pattern its
# standard output must match (or "-" for none at all), and one for its standard
# error (grep -E, CR LF read as LF).
expect() {
  local name=$1 status=$2 out_re=$3 err_re=$4
  shift 4
  local out err st
  out=$(cd "$scratch" && wine "$windows" "$@" 2>"$scratch/err" | tr -d '\r'; exit "${PIPESTATUS[0]}")
  st=$?
  err=$(tr -d '\r' <"$scratch/err")
  if [ "$st" -ne "$status" ] ||
    { [ "$out_re" = - ] && [ -n "$out" ]; } ||
    { [ "$out_re" != - ] && ! grep -qE -- "$out_re" <<<"$out"; } ||
    ! grep -qE -- "$err_re" <<<"$err"; then
    echo "--- $name: exit $st (want $status)"
    printf 'out: %s\nerr: %s\n' "$out" "$err" | head -10
    failed=1
  else
    echo "--- $name: as it should"
  fi
}
expect "/step:1 is a path" 2 'a\.bin": OK' "^veltrane-scan: '/step:1': " /step:1 "$w\\a.bin"
expect "/h is a path" 2 - "^veltrane-scan: '/h': " /h
# Windows' words for a name that is not there, not the C library's.
expect "a missing name" 2 - "^veltrane-scan: 'nowhere\.bin': " nowhere.bin
if (cd "$scratch" && wine "$windows" nowhere.bin 2>&1 >/dev/null) | grep -q 'No such file or directory'; then
  echo "--- a missing name: said in the C library's words"
  failed=1
fi
# Names that no entry can hold: said with the system's reason, and never taken
# for masks by the listing's own wildcards.
for bad in 'no|such.bin' 'a.bi>' 'a.bi<' 'a.bin"' $'a.bin\r' $'a.bin\t'; do
  expect "the name $(printf %q "$bad")" 2 - "^veltrane-scan: .*: .+" "$w\\$bad"
done
if [ -n "$(cd "$scratch" && wine "$windows" "$w\\*.bi>" 2>/dev/null)" ]; then
  echo "--- a mask with >: the listing took > for a wildcard"
  failed=1
fi
# A list from PowerShell 5: UTF-16LE with its mark, CR LF, a blank last line.
printf '\xff\xfe' >"$scratch/list16"
printf 'tree\\a.bin\r\ntree\\b.bin\r\n\r\n' | iconv -f UTF-8 -t UTF-16LE >>"$scratch/list16"
expect "a UTF-16 list" 1 'a\.bin": OK' '^$' --files-from list16
printf '\xef\xbb\xbftree\\a.bin\r\n' >"$scratch/list8"
expect "a UTF-8 list with its mark" 0 'a\.bin": OK' '^$' --files-from list8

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

# Names outside ASCII on a console: read back from the console's screen.
mkdir "$scratch/console"
script -qec "wine '$consolecheck' '$windows' '$(windows_path "$scratch/console")' '$(windows_path "$scratch/console-verdicts.txt")'" \
  /dev/null </dev/null >/dev/null 2>&1
status=$?
if [ $status -ne 0 ] || grep -q FAILED "$scratch/console-verdicts.txt" 2>/dev/null ||
  ! [ -s "$scratch/console-verdicts.txt" ]; then
  echo "--- a console: names outside ASCII do not show"
  cat "$scratch/console-verdicts.txt" 2>/dev/null
  failed=1
else
  echo "--- a console: names outside ASCII show as they are"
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
