# Shared by scripts/run and scripts/test: installs what is missing, then builds.
# shellcheck shell=bash

die() {
  echo "error: $*" >&2
  exit 1
}

# How long need_packages waits, in seconds, for the package lock while another
# process holds it (unattended-upgrades, another install) before it gives up.
APT_LOCK_WAIT=${VELTRANE_APT_LOCK_WAIT:-600}

# apt_get ARGS...: runs apt-get, and runs it again while it fails only because
# another process holds apt's or dpkg's lock, until APT_LOCK_WAIT seconds have passed.
apt_get() {
  local deadline=$((SECONDS + APT_LOCK_WAIT)) errors status said=
  errors=$(mktemp) || return 1
  while :; do
    # dpkg's lock apt waits for by itself; the lock of its lists it does not.
    "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=$((deadline - SECONDS)) "$@" 2>"$errors"
    status=$?
    if [ $status -eq 0 ] || ! grep -qE 'Could not get lock|Unable to lock|Unable to acquire the dpkg frontend lock' "$errors"; then
      cat "$errors" >&2
      rm -f "$errors"
      return $status
    fi
    if [ $SECONDS -ge $deadline ]; then
      cat "$errors" >&2
      rm -f "$errors"
      echo "error: the package lock is still held by another process after ${APT_LOCK_WAIT} s" \
        "(VELTRANE_APT_LOCK_WAIT); try again when it is done" >&2
      return 1
    fi
    [ -n "$said" ] || echo "Another process holds the package lock; waiting up to ${APT_LOCK_WAIT} s" >&2
    said=1
    sleep 1
  done
}

# Installs the Debian packages that are not installed yet: apt-get update once,
# then one apt-get install. Safe to run again.
need_packages() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local line="apt-get install -y ${missing[*]}"
  echo "Installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || die "not root and no sudo; install them yourself: $line"
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt_get update -q || die "apt-get update failed; then run: $line"
  apt_get install -y -q "${missing[@]}" || die "could not install packages; the command was: $line"
}

# The packages every build needs.
# fonts-dejavu-core: the face the window's captions are measured in.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libgtest-dev qt6-base-dev libcli11-dev fonts-dejavu-core
  liburing-dev)

# What the tests run beside the programs: the README's recipe for splitting an
# archive between processes, with GNU parallel and jq; xorriso masters the ISO
# 9660 images whose files the disc-image finds name.
TEST_PACKAGES=(parallel jq xorriso)

# What scripts/package needs beside them: debhelper and dpkg-dev build the Debian
# package, help2man and rsvg-convert make the man page and the icons.
PACKAGE_PACKAGES=(debhelper dpkg-dev help2man librsvg2-bin)
# What scripts/check-package runs on the packages and their files.
CHECK_PACKAGE_PACKAGES=(dpkg dpkg-dev lintian desktop-file-utils appstream appstream-util imagemagick)

# What scripts/windows needs for the MinGW-w64 cross build and its tests under
# Wine: the posix thread model's compilers (std::thread), the MinGW-w64 headers and
# binutils, Wine to run the .exe files, GoogleTest's sources to build for them,
# and CLI11's headers; g++ and libgtest-dev build the Linux scanner that the
# Windows one is compared with, and xorriso the disc image they both read. The
# window is driven on a virtual display (Xvfb) under twm, by xdotool, and its
# pixels read with ImageMagick and xwininfo (x11-utils). wixl and msitools make
# the installer, zip the portable zip, which unzip unpacks for its test.
WINDOWS_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64-posix mingw-w64 wine wine64 googletest
                  libcli11-dev g++ libgtest-dev xorriso xvfb twm xdotool imagemagick x11-utils
                  wixl msitools zip unzip)

jobs() { nproc 2>/dev/null || echo 2; }

# The date of debian/changelog's latest entry in seconds since 1970, as
# dpkg-buildpackage takes it for SOURCE_DATE_EPOCH: the one date that builds made
# elsewhere put in their files too, so that they come out the same each time.
changelog_epoch() {
  local when
  when=$(sed -n 's/^ -- .*>  //p' debian/changelog | head -n 1)
  date -d "$when" +%s
}
