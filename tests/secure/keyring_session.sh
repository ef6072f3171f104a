#!/bin/sh
# Runs a test inside a D-Bus session of its own, with a keyring daemon
# (gnome-keyring's Secret Service) unlocked by an empty password (a bare
# line: without its line end the daemon makes no keyring) and keeping
# its files in a temporary home. Where the session or the daemon cannot be
# had, the test runs without them and skips, saying why.
test="$1"
shift
absent() {
    VANTREL_KEYRING_ABSENT="$1" exec "$test" "$@"
}
command -v dbus-run-session >/dev/null || absent "dbus-run-session is not installed (dbus-daemon)"
command -v gnome-keyring-daemon >/dev/null || absent "gnome-keyring-daemon is not installed"
home=$(mktemp -d) || absent "no temporary folder for the keyring"
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/run"
HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_DATA_HOME="$home/data" \
    dbus-run-session -- sh -c '
        if ! printf "\\n" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; then
            export VANTREL_KEYRING_ABSENT="gnome-keyring-daemon could not start in this session"
        fi
        exec "$0" "$@"' "$test" "$@"
