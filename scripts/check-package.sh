#!/usr/bin/env bash
# Builds the Debian package and checks it without installing it: its fields and
# file list, the menu entry and metainfo validators, and one start of the
# unpacked program from a folder it cannot write, which must keep its settings
# in the user's config folder when it is told to end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/package.sh

version=$(sed -n 's/^project(Brackenfold VERSION \([^ ]*\) .*/\1/p' CMakeLists.txt)
deb="build/release/brackenfold_${version}_$(dpkg --print-architecture).deb"
fail() { echo "check-package: $*" >&2; exit 1; }
[ -f "$deb" ] || fail "no package $deb"
echo "Checking $deb"

[ "$(dpkg-deb -f "$deb" Package)" = brackenfold ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "the computed dependencies lack Qt Widgets"

app_id=org.example.Brackenfold
expected="./usr/bin/brackenfold
./usr/lib/$(gcc -print-multiarch)/brackenfold/brackenfold-tls.so
./usr/share/applications/$app_id.desktop
./usr/share/doc/brackenfold/copyright
./usr/share/icons/hicolor/256x256/apps/brackenfold.png
./usr/share/icons/hicolor/48x48/apps/brackenfold.png
./usr/share/icons/hicolor/scalable/apps/brackenfold.svg
./usr/share/metainfo/$app_id.metainfo.xml"
# Files only (folders end in a separator), the name being the sixth column.
files=$(dpkg-deb -c "$deb" | awk '$6 !~ /\/$/ { print $6 }' | LC_ALL=C sort)
if [ "$files" != "$(LC_ALL=C sort <<<"$expected")" ]; then
  diff <(LC_ALL=C sort <<<"$expected") <(echo "$files") >&2 || true
  fail "the package's files differ from the expected ones (< expected, > found)"
fi

tmp=$(mktemp -d)
cleanup() { chmod -R u+w "$tmp" 2>/dev/null || true; rm -rf "$tmp"; }
trap cleanup EXIT
root="$tmp/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/$app_id.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml"

bin="$root/usr/bin"
# The second line comes from the TLS module, found relative to the program.
version_text=$("$bin/brackenfold" --version)
[ "$(sed -n 1p <<<"$version_text")" = "brackenfold $version" ] || fail "--version: $version_text"
sed -n 2p <<<"$version_text" | grep -q '^OpenSSL 3' || fail "the TLS module did not load: $version_text"
dpkg-deb -f "$deb" Depends | grep -q libssl3 || fail "the computed dependencies lack OpenSSL"
set +e
"$bin/brackenfold" --no-such-option 2>/dev/null
status=$?
set -e
[ "$status" -eq 2 ] || fail "an unknown option gave exit code $status, not 2"

# The program's folder must be one it cannot write. Root may write anywhere
# (and access() says so), so as root the program runs as the unprivileged
# user nobody, for whom the unpacked root-owned folder is read-only, as
# /usr/bin is for every user. A read-only bind mount would need mount rights
# that a CI container rarely has.
home="$tmp/home"
xdg="$tmp/xdg"
mkdir "$home"
chmod a-w "$bin"
runner=()
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$tmp"
  chown nobody "$home" "$tmp"
  runner=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
[ ! -w "$bin" ] || [ "$(id -u)" -eq 0 ] || fail "the program's folder is writable"

# The program makes its config folder before the window starts, after its
# signal handling is in place: from then on SIGTERM closes the window normally,
# as a desktop session does at logout.
(cd "$bin" && exec "${runner[@]}" env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$xdg" \
  QT_QPA_PLATFORM=offscreen ./brackenfold) &
pid=$!
for _ in $(seq 600); do
  [ -d "$xdg/Brackenfold" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ -d "$xdg/Brackenfold" ] || { kill -KILL "$pid" 2>/dev/null || true; fail "no config folder was made"; }
kill -TERM "$pid"
( sleep 60; kill -KILL "$pid" 2>/dev/null ) &
watchdog=$!
set +e
wait "$pid"
status=$?
set -e
kill "$watchdog" 2>/dev/null || true
[ "$status" -eq 0 ] || fail "the program ended with $status after SIGTERM"

settings="$xdg/Brackenfold/Brackenfold.ini"
[ -f "$settings" ] || fail "no settings file in $xdg/Brackenfold"
grep -q '^\[Connection\]' "$settings" || fail "the settings file holds no settings"
[ "$(stat -c %a "$xdg/Brackenfold")" = 700 ] || fail "the config folder is not owner-only"
[ "$(stat -c %a "$settings")" = 600 ] || fail "the settings file is not owner-only"
[ ! -e "$bin/Brackenfold.ini" ] || fail "settings were written beside the program"
echo "Package checked: $deb"
