#!/bin/bash
# Checks the Debian package as a user meets it: the files a desktop needs are in it and pass
# desktop-file-validate, appstreamcli and lintian; unpacked into a temporary root, the program is
# started by an ordinary user (nobody, when this runs as root) under a private Xvfb, saves with
# "Speichern" into that user's ~/.config/vindrel/ and writes nothing under the package's root;
# --help names that file, and --autostart on|off puts the menu entry into the autostart folder and
# takes it away.
#   package_test.sh DEB
set -euo pipefail

deb=$1
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$deb" ] || skip "$deb is not built (make deb)"
for tool in dpkg-deb desktop-file-validate appstreamcli lintian Xvfb xdotool xprop; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (make deps-test)"
done

id=de.vindrel.Vindrel
work=$(mktemp -d)
xvfb=
program=
cleanup() {
    [ -z "$program" ] || kill "$program" 2>/dev/null || true
    [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"

echo "== files"
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
for f in /usr/bin/vindrel \
         /usr/share/applications/$id.desktop \
         /usr/share/metainfo/$id.metainfo.xml \
         /usr/share/icons/hicolor/48x48/apps/$id.png \
         /usr/share/icons/hicolor/128x128/apps/$id.png \
         /usr/share/icons/hicolor/256x256/apps/$id.png \
         /usr/share/icons/hicolor/scalable/apps/$id.svg \
         /usr/share/doc/vindrel/copyright \
         /usr/share/doc/vindrel/changelog.gz \
         /usr/share/man/man1/vindrel.1.gz; do
    grep -qx "$f" "$work/files" || fail "$f is not in the package"
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# From dpkg-shlibdeps: the libraries the program links, each with the least version its symbols need
# (libxext6 and libx11-6 ship no symbols file that would give one).
for lib in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libwayland-client0 libfontconfig1; do
    grep -q "\b$lib (>= " <<<"$depends" || fail "Depends lacks $lib with a version: $depends"
done
grep -q '\blibxext6\b' <<<"$depends" || fail "Depends lacks libxext6: $depends"

root=$work/root
dpkg-deb -x "$deb" "$root"
chmod 755 "$root"

echo "== desktop-file-validate, appstreamcli, lintian"
desktop-file-validate "$root/usr/share/applications/$id.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/$id.metainfo.xml"
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"

# The user: nobody when root runs the test, else whoever runs it.
if [ "$(id -u)" -eq 0 ]; then
    command -v setpriv >/dev/null || skip "setpriv (util-linux) is missing to run the program as nobody"
    uid=65534
    as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"; }
else
    uid=$(id -u)
    as_user() { "$@"; }
fi
home=$work/home
mkdir -m 700 "$home" "$work/run"
chown "$uid" "$home" "$work/run"
find "$root" -printf '%p %s %m %u %T@\n' | sort >"$work/root-before"

run_env=(env -i "HOME=$home" "PATH=$root/usr/bin:/usr/bin:/bin" "XDG_RUNTIME_DIR=$work/run" "LANG=C.UTF-8")

echo "== --help"
help=$(as_user "${run_env[@]}" vindrel --help)
echo "$help"
grep -qxF "Einstellungsdatei: $home/.config/vindrel/vindrel.ini" <<<"$help" || fail "--help names another settings file"

echo "== the menu entry's command, as user $uid, under Xvfb"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
display=:$(head -n1 "$work/display")
command=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/$id.desktop")
# shellcheck disable=SC2086 # the Exec value is a command line
as_user "${run_env[@]}" "DISPLAY=$display" $command >"$work/program.log" 2>&1 &
program=$!

export DISPLAY=$display
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^UDP zum/vom Miniserver   1\.1$' | head -n1) ||
    fail "the window did not appear: $(cat "$work/program.log")"
pid=$(xdotool getwindowpid "$window")
[ "$(stat -c %u "/proc/$pid")" = "$uid" ] || fail "the program does not run as user $uid"
[ "$(readlink "/proc/$pid/exe")" = "$root/usr/bin/vindrel" ] || fail "the window is not the installed program's"
# Docks and task switchers on X11 tie the window to its menu entry (its name and icon, a pinned
# launcher) by the class of its WM_CLASS.
class=$(xprop -id "$window" WM_CLASS | sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p')
wmclass=$(sed -n 's/^StartupWMClass=//p' "$root/usr/share/applications/$id.desktop")
[ -n "$class" ] && [ "$class" = "$wmclass" ] ||
    fail "the window's class \"$class\" is not the menu entry's StartupWMClass \"$wmclass\""
# Speichern has the focus from the start: Enter saves, and the confirmation box comes up.
xdotool windowfocus --sync "$window"
xdotool key Return
box=$(timeout 30 xdotool search --sync --onlyvisible --name '^vindrel$' | head -n1) ||
    fail "no confirmation box after Speichern: $(cat "$work/program.log")"
ini=$home/.config/vindrel/vindrel.ini
[ -f "$ini" ] || fail "the save made no $ini"
[ "$(stat -c %u "$ini")" = "$uid" ] || fail "$ini does not belong to the user"
[ "$(stat -c %a "$home/.config/vindrel")" = 700 ] || fail "the settings folder is not the user's alone"
grep -qx 'IP=192.168.1.202' "$ini" || fail "$ini lacks the settings: $(cat "$ini")"
xdotool windowfocus --sync "$box"
xdotool key Return
status=0
wait "$program" || status=$?
program=
[ "$status" -eq 0 ] || fail "the program ended with $status: $(cat "$work/program.log")"

find "$root" -printf '%p %s %m %u %T@\n' | sort >"$work/root-after"
diff -u "$work/root-before" "$work/root-after" || fail "the program changed files under the package's root"
echo "saved: $ini"

echo "== --autostart on|off, XDG_CONFIG_HOME set"
config=$work/config
mkdir -m 700 "$config"
chown "$uid" "$config"
entry=$config/autostart/$id.desktop
said=$(as_user "${run_env[@]}" "XDG_CONFIG_HOME=$config" vindrel --autostart on)
echo "$said"
grep -qF "$entry angelegt" <<<"$said" || fail "--autostart on did not say what it did"
cmp "$entry" "$root/usr/share/applications/$id.desktop" || fail "the autostart entry is not the menu entry"
desktop-file-validate "$entry"
said=$(as_user "${run_env[@]}" "XDG_CONFIG_HOME=$config" vindrel --autostart off)
echo "$said"
grep -qF "$entry entfernt" <<<"$said" || fail "--autostart off did not say what it did"
[ ! -e "$entry" ] || fail "--autostart off left $entry"
echo "PASS"
