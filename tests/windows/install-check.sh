#!/usr/bin/env bash
# Installs, upgrades and removes the Windows installer under Wine, in a prefix of
# its own that starts empty, as an administrator would with msiexec /qn, and
# checks after each step what a user finds: the files, the Start menu shortcut,
# the entry in Apps and features, the PATH. Then runs the portable zip from a
# folder whose name has spaces and letters outside ASCII.
# Usage: install-check.sh PACKAGE-FOLDER BUILT-SCANNER.exe
# PACKAGE-FOLDER is what scripts/package-windows writes; BUILT-SCANNER.exe is the
# scanner as built, whose lines the installed one must print.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
package=$(realpath "$1")
built=$(realpath "$2")
msi=$(ls "$package"/veltrane-*-windows-x64.msi 2>/dev/null)
zip=$(ls "$package"/veltrane-*-windows-x64.zip 2>/dev/null)
[ -f "$msi" ] && [ -f "$zip" ] || { echo "--- $package holds no one installer and zip"; exit 1; }
version=${msi##*/veltrane-}
version=${version%-windows-x64.msi}
scratch=$(mktemp -d)

unset DISPLAY WAYLAND_DISPLAY
# No Mono or Gecko, whose installers would wait for a click; no menu entries
# mirrored into the desktop of the user running this.
export WINEPREFIX=$scratch/prefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
trap 'wineserver -k 2>/dev/null; rm -rf "$scratch"' EXIT
mkdir "$WINEPREFIX"
wineboot -i >/dev/null 2>&1 || { echo "--- wineboot -i failed in $WINEPREFIX"; exit 1; }
wineserver -p

windows_path() { printf 'Z:%s' "${1//\//\\}"; }
drive_c=$WINEPREFIX/drive_c
folder="$drive_c/Program Files/Veltrane"
folder_windows='C:\Program Files\Veltrane'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
environment_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
failed=0
step_failed=0
seen_keys=
fail() {
  echo "--- $step: $*"
  failed=1
  step_failed=1
}
# begin NAME: ends the step before, saying so when nothing failed in it.
begin() {
  [ -z "${step:-}" ] || [ $step_failed -eq 1 ] || echo "--- $step: as it should"
  step=$1
  step_failed=0
}
msiexec() { (cd "$scratch" && wine msiexec "$@" /qn </dev/null >/dev/null 2>&1); }

# Newer versions to upgrade to: the same programs, READMEs of their own.
# newer N: version N patches after this one, in $scratch/newer-N.msi, its files in $scratch/newer-N.
newer() {
  local v
  v=$(awk -F. -v n="$1" '{ printf "%d.%d.%d", $1, $2, $3 + n }' <<<"$version")
  cp -R "$package/files" "$scratch/newer-$1"
  printf 'Version %s.\r\n' "$v" >>"$scratch/newer-$1/README.txt"
  "$here/../../packaging/windows/make-msi" "$scratch/newer-$1" "$v" "$scratch/newer-$1.msi" >&2 ||
    { echo "--- could not build an installer of version $v" >&2; exit 1; }
  echo "$v"
}

# Entries of Apps and features whose name is Veltrane, one line per value:
# KEY<TAB>NAME<TAB>VALUE.
entries() {
  wine reg query "$uninstall_key" /s 2>/dev/null | tr -d '\r' | awk '
    /^HKEY/ { key = $0; next }
    /^    [^ ]/ { sub(/^    /, ""); n = index($0, "    "); name = substr($0, 1, n - 1)
                  rest = substr($0, n + 4); t = index(rest, "    ")
                  value = t ? substr(rest, t + 4) : ""; print key "\t" name "\t" value }' |
    awk -F'\t' '$2 == "DisplayName" && $3 == "Veltrane" { want[$1] = 1 } { line[NR] = $0; k[NR] = $1 }
      END { for (i = 1; i <= NR; i++) if (k[i] in want) print line[i] }'
}
value_of() { awk -F'\t' -v name="$1" '$2 == name { print $3 }' <<<"$entries"; }
system_path() { wine reg query "$environment_key" /v PATH 2>/dev/null | tr -d '\r' | sed -n 's/^ *PATH *REG_[A-Z_]* *//p'; }
# The Start menu shortcuts: the machine's, where Windows puts them for a
# per-machine install, and the user's, where Wine does.
shortcuts() {
  find "$drive_c/ProgramData/Microsoft/Windows/Start Menu" "$drive_c/users" -iname 'veltrane*.lnk' 2>/dev/null
}
# How many entries of the system PATH name the folder.
entries_of_ours() {
  system_path | tr ';' '\n' | ours=$folder_windows awk '
    { sub(/\\$/, ""); if (tolower($0) == tolower(ENVIRON["ours"])) n++ } END { print n + 0 }'
}
# Whether a new cmd finds the scanner by its name alone, from a folder that is not its own.
found_by_name() { (cd "$scratch" && wine cmd /c 'veltrane-scan --version' </dev/null 2>/dev/null | grep -q .); }

# installed VERSION FILES ON-PATH: what a user finds after an install; ON-PATH is
# yes, no, or listed: on the PATH but not asked of cmd (see below).
installed() {
  local want_version=$1 files=$2 on_path=$3 f names
  names=$(cd "$folder" 2>/dev/null && ls | LC_ALL=C sort | tr '\n' ' ')
  [ "$names" = "LICENSE.txt README.txt veltrane-scan.exe veltrane.exe " ] ||
    fail "Program Files\\Veltrane holds '$names'"
  for f in veltrane.exe veltrane-scan.exe README.txt LICENSE.txt; do
    cmp -s "$files/$f" "$folder/$f" || fail "$f is not the one of version $want_version"
  done
  entries=$(entries)
  local keys
  keys=$(cut -f1 <<<"$entries" | sort -u)
  [ "$(grep -c . <<<"$keys")" -eq 1 ] || fail "entries in Apps and features: '$keys'"
  seen_keys+=$keys$'\n'
  [ "$(value_of DisplayVersion)" = "$want_version" ] || fail "the entry's version is '$(value_of DisplayVersion)'"
  [ -n "$(value_of Publisher)" ] || fail "the entry names no publisher"
  [ "$(value_of DisplayIcon)" = "$folder_windows\\veltrane.exe,0" ] || fail "the entry's icon is '$(value_of DisplayIcon)'"
  [ "$(value_of InstallLocation)" = "$folder_windows\\" ] || fail "the entry's folder is '$(value_of InstallLocation)'"
  # Windows writes the size as EstimatedSize, Wine as Size (and EstimatedSize 0);
  # either is in KiB, and at least the files'.
  local estimated sized bytes
  estimated=$(value_of EstimatedSize | head -n 1)
  sized=$(value_of Size | head -n 1)
  [[ $sized =~ ^[0-9]+$ ]] || sized=0
  bytes=$(cat "$files"/* | wc -c)
  [ $((${estimated:-0})) -ge $((bytes / 1024)) ] || [ "$sized" -ge $((bytes / 1024)) ] ||
    fail "the entry's size is ${estimated:-none} or ${sized} KiB, for $bytes bytes"
  grep -qi "msiexec.exe /x" <<<"$(value_of UninstallString)" || fail "the entry's uninstall command is '$(value_of UninstallString)'"

  local links
  links=$(shortcuts)
  if [ "$(grep -c . <<<"$links")" -ne 1 ]; then
    fail "shortcuts: '$links'"
  elif ! strings -a "$links" | grep -qxF "$folder_windows\\veltrane.exe"; then
    fail "the shortcut does not start $folder_windows\\veltrane.exe"
  fi

  local ours
  ours=$(entries_of_ours)
  if [ "$on_path" = no ]; then
    [ "$ours" -eq 0 ] || fail "the folder is on the PATH unasked: $(system_path)"
  else
    [ "$ours" -eq 1 ] || fail "the system PATH holds the folder $ours times: $(system_path)"
    # Wine takes an entry off the PATH but leaves its ';', and Wine's cmd stops
    # searching at an empty entry: once an entry has gone, only the PATH itself
    # can be checked.
    [ "$on_path" = listed ] || found_by_name || fail "a new cmd does not find veltrane-scan by its name"
  fi
}

# A small tree, to scan with the scanner as built and as installed or unpacked.
mode1='\000\327\377\341\177\367\237\371\127\375\001\201'
mkdir -p "$scratch/tree/sub"
head -c 5000 /dev/zero >"$scratch/tree/clean.bin"
{ head -c 4096 /dev/zero; printf "$mode1"; } >"$scratch/tree/sub/found.bin"
tree=$(windows_path "$scratch/tree")
scan() { (cd "$scratch" && wine "$1" --step 1 "$tree" 2>&1 </dev/null; echo "exit $?") | tr -d '\r'; }
expected=$(scan "$built")
grep -q 'found.bin' <<<"$expected" || { echo "--- the built scanner finds nothing: $expected"; exit 1; }
same_scan() {
  local got
  got=$(scan "$1")
  [ "$got" = "$expected" ] || { fail "its scanner prints other lines:"; diff <(echo "$expected") <(echo "$got") | head; }
}

begin "a silent install"
msiexec /i "$(windows_path "$msi")" || fail "msiexec exit $?"
installed "$version" "$package/files" no
same_scan "$folder_windows\\veltrane-scan.exe"

begin "the same version over itself"
msiexec /i "$(windows_path "$msi")" || fail "msiexec exit $?"
installed "$version" "$package/files" no

# Upgrades in turn, each to the next patch: what is asked, and where the folder is
# then. An upgrade keeps the PATH choice of the version before unless asked anew.
newest=
while read -r n option on_path; do
  newest_version=$(newer "$n") || exit 1
  newest=$scratch/newer-$n
  begin "version $newest_version over the one before, ${option/-/nothing asked}"
  msiexec /i "$(windows_path "$newest.msi")" ${option/-/} || fail "msiexec exit $?"
  installed "$newest_version" "$newest" "$on_path"
done <<'UPGRADES'
1 ADDTOPATH=1 yes
2 - listed
3 ADDTOPATH=0 no
4 ADDTOPATH=1 listed
UPGRADES

begin "version $version over $newest_version"
msiexec /i "$(windows_path "$msi")" && fail "the older version was installed"
installed "$newest_version" "$newest" listed

begin "a silent uninstall"
msiexec /x "$(windows_path "$newest.msi")" || fail "msiexec exit $?"
[ ! -e "$folder" ] || fail "Program Files\\Veltrane is still there: $(ls -A "$folder")"
[ -z "$(shortcuts)" ] || fail "a shortcut is left: $(shortcuts)"
entries=$(entries)
[ -z "$entries" ] || fail "the entry in Apps and features is left"
# Also an entry that lost its name but kept a value of ours.
for key in $(sort -u <<<"$seen_keys"); do
  ! wine reg query "$key" >/dev/null 2>&1 || fail "$key is left"
done
[ "$(entries_of_ours)" -eq 0 ] || fail "the folder is left on the PATH: $(system_path)"
! found_by_name || fail "a new cmd still finds veltrane-scan"
! wine reg query 'HKLM\Software\Veltrane' >/dev/null 2>&1 || fail "HKLM\\Software\\Veltrane is left"
left=$(find "$drive_c" -iname '*veltrane*' ! -path '*/windows/Installer/*' 2>/dev/null)
[ -z "$left" ] || fail "files of ours are left: $left"

begin "the portable zip"
portable=$scratch/$(printf 'Portable Veltrane \342\200\223 \303\274n\303\257c\303\270d\303\251 \346\227\245\346\234\254')
mkdir "$portable"
touch "$scratch/before-zip"
unzip -q "$zip" -d "$portable" || fail "unzip failed"
names=$(cd "$portable" && ls | LC_ALL=C sort | tr '\n' ' ')
[ "$names" = "LICENSE.txt README.txt veltrane-scan.exe veltrane.exe " ] || fail "the zip holds '$names'"
for f in veltrane.exe veltrane-scan.exe README.txt LICENSE.txt; do
  cmp -s "$package/files/$f" "$portable/$f" || fail "$f in the zip is not the installer's"
done
same_scan "$(windows_path "$portable")\\veltrane-scan.exe"
# Any file written outside the folder lands in drive_c; settings would go to the registry.
written=$(find "$drive_c" -newer "$scratch/before-zip" -type f 2>/dev/null)
[ -z "$written" ] || fail "it wrote outside its folder: $written"
for key in 'HKCU\Software' 'HKLM\Software'; do
  ! wine reg query "$key" 2>/dev/null | grep -qi veltrane || fail "it wrote to $key"
done

begin ""
exit $failed
