#!/usr/bin/env bash
# CI: makes the Debian package (scripts/package.sh), checks its desktop entry,
# AppStream data and the package itself (lintian: no errors), installs it with
# apt-get, starts the installed program headless (Xvfb) on a fresh home, and
# checks that it seeds its data folder, opens the Sample collection and quits
# cleanly on SIGTERM with exit status 0, leaving Sample tables that pass
# `dbftool verify`. Then removes the package again.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

deb="$("$here/scripts/package.sh" | tail -1)"
echo "package: $(basename "$deb") ($(du -h "$deb" | cut -f1))"
desktop-file-validate "$here/packaging/com.vantora.lumivel.desktop"
appstreamcli validate --no-net --pedantic "$here/packaging/com.vantora.lumivel.metainfo.xml" >/dev/null
lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' || true
lintian --fail-on error "$deb" >/dev/null 2>&1

work="$(mktemp -d)"
xvfb=""
lumivel=""
cleanup() {
  [ -z "$lumivel" ] || kill "$lumivel" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get remove -y -qq lumivel >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "$deb" >/dev/null
for f in /usr/bin/lumivel /usr/bin/dbftool /usr/share/lumivel/sample/object.dbf \
         /usr/share/applications/com.vantora.lumivel.desktop /usr/share/metainfo/com.vantora.lumivel.metainfo.xml \
         /usr/share/icons/hicolor/48x48/apps/lumivel.png /usr/share/man/man1/lumivel.1.gz /usr/share/man/man1/dbftool.1.gz; do
  [ -e "$f" ] || { echo "package: $f is not installed"; exit 1; }
done
/usr/bin/lumivel --version

# A display of its own for the program.
mkdir -p "$work/run"
chmod 700 "$work/run"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "package: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }

# Starts <program> on the fresh home <home>, nothing of the build tree in
# sight; waits until it has opened the Sample collection, ends it with
# SIGTERM, expects exit status 0 and checks the tables it left.
start_and_quit() {
  local program="$1" home="$2"
  mkdir -p "$home"
  (cd "$work" && exec env -i HOME="$home" PATH=/usr/bin:/bin DISPLAY=":$(cat "$work/display")" \
     XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8 "$program" >"$home.log" 2>&1) &
  lumivel=$!
  local data="$home/Documents/Vantora Software Inc/lumivel" opened=""
  for _ in $(seq 600); do
    if ls -l "/proc/$lumivel/fd" 2>/dev/null | grep -q "$data/sample/object.dbf"; then opened=1; break; fi
    kill -0 "$lumivel" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$opened" ]; then
    echo "package: $program did not open the Sample collection in 60 s"
    cat "$home.log"
    exit 1
  fi
  kill -TERM "$lumivel"
  local rc=0
  wait "$lumivel" || rc=$?
  lumivel=""
  if [ "$rc" -ne 0 ]; then
    echo "package: $program ended with exit status $rc on SIGTERM"
    cat "$home.log"
    exit 1
  fi
  local tables=0 t
  for t in "$data"/sample/*.dbf "$data"/sharedfiles/*.dbf; do
    dbftool verify "$t" >/dev/null || { echo "package: $t fails dbftool verify"; dbftool verify "$t"; exit 1; }
    tables=$((tables + 1))
  done
  echo "package: $program started on a fresh home, opened Sample, quit with status 0; $tables tables verify"
}

start_and_quit /usr/bin/lumivel "$work/home"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get remove -y -qq lumivel >/dev/null

# The same from `cmake --install` under another prefix, the package gone.
build="${LUMIVEL_BUILD_DIR:-$here/build}"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
PATH="$work/prefix/bin:$PATH" start_and_quit "$work/prefix/bin/lumivel" "$work/home2"
