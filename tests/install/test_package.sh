#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it, and checks what
# an installation holds (the programs, a valid desktop entry, the icon, the
# manual page, Qt's Hungarian texts), that apt can install it, and where the
# programs keep their state: an installed one in the user's data folder,
# writing nothing beside itself; a copied one beside itself.
#
# Usage: test_package.sh BUILD_FOLDER CPACK
set -euo pipefail
build=$1
cpack=$2

work=$(mktemp -d)
gui=""
cleanup() {
  [ -n "$gui" ] && kill "$gui" 2>/dev/null && wait "$gui" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
need() {
  command -v "$1" >/dev/null || fail "$1 is missing (Debian's $2, which scripts/setup-deps installs)"
}
need dpkg-deb dpkg
need dpkg-shlibdeps dpkg-dev
need desktop-file-validate desktop-file-utils
need apt-get apt
need python3 python3

# --- The package ---------------------------------------------------------
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack could not build the package"; }
debs=("$work"/pkg/vantrel_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no vantrel_*.deb"
deb=${debs[0]}
echo "package: $(basename "$deb")"

[ "$(dpkg-deb -f "$deb" Package)" = vantrel ] || fail "the package is not named vantrel"
depends=$(dpkg-deb -f "$deb" Depends)
echo "depends: $depends"
for want in libqt6core6 libqt6widgets6 libcurl4 libqt6sql6-sqlite qt6-qpa-plugins; do
  grep -qE "(^|, )$want( |,|$)" <<<"$depends" || fail "the package does not depend on $want"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
usr="$root/usr"
for program in vantrel vantrel-cli; do
  [ -x "$usr/bin/$program" ] || fail "usr/bin/$program is missing or not executable"
done

# --- Desktop entry and icon ----------------------------------------------
entry="$usr/share/applications/vantrel.desktop"
[ -f "$entry" ] || fail "no desktop entry at usr/share/applications/vantrel.desktop"
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the desktop entry"
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[ -x "$usr/bin/$exec_program" ] || fail "the entry starts '$exec_program', which the package lacks"
icon=$(sed -n 's/^Icon=//p' "$entry")
hicolor="$usr/share/icons/hicolor"
[ -f "$hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon $icon.svg"
# Every bitmap is as large as the folder it is in says; menus want 48x48.
[ -f "$hicolor/48x48/apps/$icon.png" ] || fail "no 48x48 icon $icon.png"
python3 - "$hicolor" "$icon" <<'PY' || fail "an icon is not the size of its folder"
import glob, os, struct, sys
hicolor, icon = sys.argv[1:]
for path in glob.glob(os.path.join(hicolor, "*x*", "apps", icon + ".png")):
    size = os.path.basename(os.path.dirname(os.path.dirname(path)))
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG")
    width, height = struct.unpack(">II", head[16:24])
    if f"{width}x{height}" != size:
        sys.exit(f"{path}: {width}x{height}")
PY

# --- Manual page and translations ----------------------------------------
page="$usr/share/man/man1/vantrel-cli.1.gz"
[ -f "$page" ] || fail "no manual page at usr/share/man/man1/vantrel-cli.1.gz"
text=$(gzip -dc "$page" | sed 's/\\-/-/g')
grep -q '^\.TH VANTREL-CLI "\?1' <<<"$text" || fail "the manual page is no section 1 page of vantrel-cli"
# It tells every command the tool's help names.
commands=$("$usr/bin/vantrel-cli" --help | sed -n 's/^  \([a-z][a-z0-9-]*\).*/\1/p' | sort -u)
[ -n "$commands" ] || fail "vantrel-cli --help names no command"
for command in $commands; do
  grep -q -- "$command" <<<"$text" || fail "the manual page does not mention '$command'"
done
[ -f "$usr/share/vantrel/translations/qtbase_hu.qm" ] || fail "Qt's Hungarian texts are not installed"

# --- apt resolves its dependencies ---------------------------------------
if apt-get --simulate -q check >/dev/null 2>&1; then
  apt-get install --simulate -q "$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get install --simulate of the package fails (with no package lists, run apt-get update first)"; }
  grep -q '^Inst vantrel ' "$work/apt.log" || { cat "$work/apt.log" >&2; fail "apt would not install vantrel"; }
else
  echo "SKIPPED: apt-get cannot run as $(id -un) here, so the dependencies' resolution is not checked"
fi

# --- Where the installed programs keep their state -----------------------
# A fresh user: nothing but a home; the XDG folders are their defaults in it.
fresh_user() {
  env -u XDG_DATA_HOME -u XDG_CONFIG_HOME -u XDG_CACHE_HOME -u XDG_STATE_HOME \
    HOME="$1" PATH="$work/fakebin:$PATH" "${@:2}"
}
# The schedule asks the user's service manager; here there is none.
mkdir -p "$work/fakebin"
printf '#!/bin/sh\necho "no user service manager here" >&2\nexit 1\n' >"$work/fakebin/systemctl"
chmod +x "$work/fakebin/systemctl"

find "$root" -printf '%P %s\n' | sort >"$work/before"
home="$work/home"
mkdir "$home"
cli="$usr/bin/vantrel-cli"
fresh_user "$home" "$cli" connection add --name Demo --address 127.0.0.1 --port 9 --save "$work/logs" ||
  fail "the installed vantrel-cli could not add a connection"
state="$home/.local/share/Vantrel"
[ -f "$state/Vantrel.s3db" ] || fail "the installed vantrel-cli keeps no database in $state"
fresh_user "$home" "$cli" connection list | grep -q Demo ||
  fail "the installed vantrel-cli does not find its own database again"
# A device that refuses the connection: the failure goes to the event log.
fresh_user "$home" "$cli" download --connection Demo --no-wait >/dev/null 2>&1 &&
  fail "a download from a closed port succeeded"
ls "$state"/LOG/LOG*.txt >/dev/null 2>&1 || fail "the installed vantrel-cli keeps no event log in $state/LOG"
# The scheduled runs work on that same database.
fresh_user "$home" "$cli" schedule --every 1h >/dev/null ||
  fail "the installed vantrel-cli could not write its schedule"
unit="$home/.config/systemd/user/vantrel-download.service"
grep -F -- "$state/Vantrel.s3db" "$unit" >/dev/null || fail "the scheduled unit names another database"

# The window, started as a fresh user, makes its database in the same place.
gui_home="$work/gui-home"
mkdir "$gui_home"
fresh_user "$gui_home" env QT_QPA_PLATFORM=offscreen "$usr/bin/vantrel" >"$work/gui.log" 2>&1 &
gui=$!
for _ in $(seq 600); do
  [ -f "$gui_home/.local/share/Vantrel/Vantrel.s3db" ] && break
  kill -0 "$gui" 2>/dev/null || { cat "$work/gui.log" >&2; fail "the installed program ended at start"; }
  [ -e "$usr/bin/Vantrel.s3db" ] && fail "the installed program made its database beside itself"
  sleep 0.1
done
[ -f "$gui_home/.local/share/Vantrel/Vantrel.s3db" ] ||
  fail "the installed program made no database in the user's data folder within a minute"
kill "$gui"
wait "$gui" 2>/dev/null || true
gui=""

find "$root" -printf '%P %s\n' | sort >"$work/after"
diff "$work/before" "$work/after" >&2 || fail "the installed programs wrote beside themselves"

# --- A copied program keeps its state beside itself ----------------------
copy="$work/copy/bin"
mkdir -p "$copy"
cp "$cli" "$copy/"
copy_home="$work/copy-home"
mkdir "$copy_home"
fresh_user "$copy_home" "$copy/vantrel-cli" connection add --name Demo --address 127.0.0.1 \
  --port 9 --save "$work/logs" || fail "the copied vantrel-cli could not add a connection"
[ -f "$copy/Vantrel.s3db" ] || fail "the copied vantrel-cli keeps no database beside itself"
[ ! -e "$copy_home/.local/share/Vantrel" ] || fail "the copied vantrel-cli wrote into the user's data folder"

echo "package: ok"
