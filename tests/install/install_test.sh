#!/usr/bin/env bash
# Usage: install_test.sh <build dir> <identifier> <stand-in core> [<desktop backend's module>]
# Builds the Debian package and installs into a temporary prefix; checks both trees (layout, desktop entry,
# AppStream data, brevanto: links handed to the entry, the desktop backend's module loaded by the executable
# beside it), then starts the installed executable headless against the stand-in core and has `gio open` hand
# it a brevanto: link with nothing but XDG_DATA_DIRS pointing at the prefix.
set -euo pipefail
# Pipes end in `grep >/dev/null`, never `grep -q`: grep -q stops reading at the first match, and the writer's
# SIGPIPE then fails the pipeline under pipefail.
build=$1 id=$2 core=$3 module=${4:-}
tmp=$(mktemp -d)
pid=""
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  # A launch started by gio that failed to hand its link over runs on as an instance of its own.
  pkill -KILL -f "^$tmp/usr/(bin|lib/brevanto)/brevanto-desktop" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The executable of the tree under `prefix` loads the desktop backend's module when a run chooses a display:
# with a Wayland display that does not exist (and no X display), the module's GTK, loaded, cannot open it.
check_desktop_module() {
  local prefix=$1 status=0
  [ -f "$prefix/lib/brevanto/$module" ] || fail "no $module in the bundle"
  mkdir -p "$tmp/module-run/data" "$tmp/module-run/runtime"
  chmod 700 "$tmp/module-run/runtime"
  env -u DISPLAY -u BREVANTO_DESKTOP_HEADLESS HOME="$tmp/module-run" XDG_RUNTIME_DIR="$tmp/module-run/runtime" \
    WAYLAND_DISPLAY=brevanto-no-display BREVANTO_DESKTOP_DATA_DIR="$tmp/module-run/data" \
    "$prefix/bin/brevanto-desktop" >/dev/null 2>"$tmp/module-run/stderr" || status=$?
  [ "$status" = 101 ] && grep -q "cannot open the display" "$tmp/module-run/stderr" ||
    fail "the installed executable did not load $module (status $status): $(cat "$tmp/module-run/stderr")"
}

# Checks one tree installed for the prefix `installed_at`: the layout, the desktop entry (naming the
# executable there), the AppStream data, and that brevanto: links go to the entry once the MIME cache is
# updated: by the installation itself, or, with `update_cache` "yes", here (as the package's trigger does). GIO,
# which desktops and the shell's own opener ask, is asked only where the tree is at its place.
check_prefix() {
  local prefix=$1 update_cache=$2 installed_at=$3 bundle=$1/lib/brevanto
  [ -x "$bundle/brevanto-desktop" ] || fail "no executable in $bundle"
  [ -d "$bundle/resources" ] || fail "no resources/ in the bundle"
  [ -L "$bundle/php" ] || fail "no php link in the bundle"
  [ "$(readlink -f "$prefix/bin/brevanto-desktop")" = "$(readlink -f "$bundle/brevanto-desktop")" ] ||
    fail "bin/brevanto-desktop does not lead to the bundle"
  [ -z "$module" ] || check_desktop_module "$prefix"
  local side icon
  for side in 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${side}x${side}/apps/$id.png
    [ -f "$icon" ] || fail "no $icon"
    file -b "$icon" | grep "PNG image data, $side x $side" >/dev/null || fail "$icon is not a $side px PNG"
  done
  local entry=$prefix/share/applications/$id.desktop
  desktop-file-validate "$entry" || fail "desktop entry invalid"
  grep -qx "Exec=$installed_at/bin/brevanto-desktop %u" "$entry" ||
    fail "Exec does not name $installed_at/bin/brevanto-desktop with a link: $(grep Exec "$entry")"
  appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >/dev/null || fail "metainfo invalid"
  (
    export XDG_DATA_HOME=$tmp/xdg-data XDG_CONFIG_HOME=$tmp/xdg-config XDG_DATA_DIRS=$prefix/share
    mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
    unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID
    [ "$update_cache" = yes ] && update-desktop-database "$prefix/share/applications"
    handler=$(xdg-mime query default x-scheme-handler/brevanto)
    [ "$handler" = "$id.desktop" ] || fail "brevanto: links go to '$handler', not $id.desktop"
    # GIO reads only the MIME cache, and wants the entry's TryExec to exist.
    [ "$installed_at" = "$prefix" ] || exit 0
    gio mime x-scheme-handler/brevanto | grep "Default application.*$id.desktop" >/dev/null ||
      fail "GIO hands brevanto: links to no one: $(gio mime x-scheme-handler/brevanto 2>&1)"
  )
}

# The Debian package holds the same tree under /usr.
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/package" >"$tmp/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$tmp/cpack.log")"
deb=$(ls "$tmp"/package/*.deb)
dpkg-deb -I "$deb" | grep 'Depends:.*php-cli' >/dev/null || fail "the package does not depend on php-cli"
dpkg-deb -x "$deb" "$tmp/deb-root"
[ ! -e "$tmp/deb-root/usr/share/applications/mimeinfo.cache" ] || fail "the package carries a MIME cache"
check_prefix "$tmp/deb-root/usr" yes /usr

# Building the executable alone (as scripts/run-demo does) also draws the icons the installation needs.
ninja -C "$build" -t commands brevanto-desktop | grep "packaging/icons/" >/dev/null ||
  fail "building brevanto-desktop does not draw the installed icons"

prefix=$tmp/usr
cmake --install "$build" --prefix "$prefix" >/dev/null
check_prefix "$prefix" no "$prefix"
bundle=$prefix/lib/brevanto

# The installed executable, started through bin/, finds php and resources/ in the bundle. Its data folder is
# the user's (no BREVANTO_DESKTOP_DATA_DIR), so that it takes later launches' links as an installation does.
ln -s "$core" "$bundle/resources/app"
trace=$tmp/trace.jsonl control=$tmp/control.sock
mkdir -p "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"
unset BREVANTO_DESKTOP_DATA_DIR
export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run XDG_DATA_HOME=$tmp/home/.local/share \
  XDG_CONFIG_HOME=$tmp/home/.config BREVANTO_DESKTOP_HEADLESS=1
BREVANTO_DESKTOP_TRACE=$trace BREVANTO_DESKTOP_CONTROL=$control "$prefix/bin/brevanto-desktop" \
  >"$tmp/stdout" 2>"$tmp/stderr" &
pid=$!
python3 - "$trace" "$control" "$prefix" "$tmp/gio-open.log" <<'PY' || fail "the installed shell did not open the core's page, take the link and quit"
import json, os, socket, subprocess, sys, time
trace, control, prefix, gio_log = sys.argv[1:5]
def navigated(ends_with=""):
    try:
        for line in open(trace):
            try:
                ev = json.loads(line)
            except ValueError:  # a line still being written
                continue
            url = ev.get("url", "")
            if ev.get("ev") == "window.navigate" and url.startswith("http://127.0.0.1:") and url.endswith(ends_with):
                return True
    except FileNotFoundError:
        pass
    return False
def wait_navigated(ends_with=""):
    deadline = time.monotonic() + 90
    while not navigated(ends_with):
        if time.monotonic() > deadline:
            sys.exit("no navigation to the core's page" + ends_with)
        time.sleep(0.1)
wait_navigated()
# The user's own environment, with the prefix's share folder added and its bin folder not on the PATH: the
# second launch that GIO starts hands the link to the running shell.
env = {k: v for k, v in os.environ.items()
       if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "BREVANTO_DESKTOP_TRACE",
                    "BREVANTO_DESKTOP_CONTROL", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION")}
env["PATH"] = ":".join(p for p in env.get("PATH", "/usr/bin:/bin").split(":") if not p.startswith(prefix))
env["XDG_DATA_DIRS"] = prefix + "/share"
# The launch GIO starts keeps gio's output: a file, not a pipe that would stay open while it runs.
with open(gio_log, "w") as log:
    opened = subprocess.run(["gio", "open", "brevanto://thread/42"], env=env, stdout=log, stderr=log)
if opened.returncode != 0:
    sys.exit("gio open: " + open(gio_log).read().strip())
wait_navigated("/thread/42")
s = socket.socket(socket.AF_UNIX)
s.connect(control)
s.sendall(b'{"op":"exit_requested"}\n')
s.recv(4096)
PY
for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "the installed shell did not end"
wait "$pid" || fail "the installed shell ended with status $?"
pid=""
echo "installed layout, entry, metainfo, link handler, headless start and gio open: ok"
