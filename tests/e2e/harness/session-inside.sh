#!/usr/bin/env bash
# Run inside xvfb-session: the display answers, openbox manages its windows, the folders are fresh.
set -u
. "$(dirname "$0")/checks.sh"

wm_window=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # //p')
wm_is_openbox() { xprop -id "$wm_window" _NET_WM_NAME | grep -q '"Openbox"'; }
wm_offers_states() {
    local supported
    supported=$(xprop -root _NET_SUPPORTED)
    [[ $supported == *_NET_WM_STATE_MAXIMIZED_HORZ* && $supported == *_NET_WM_STATE_FULLSCREEN* ]]
}
check "DISPLAY is set" test -n "${DISPLAY:-}"
check "no Wayland display" test -z "${WAYLAND_DISPLAY:-}"
display_answers() { xdpyinfo >/dev/null; }
check "the display answers" display_answers
check "a window manager is running" test -n "$wm_window"
check "the window manager is openbox" wm_is_openbox
check "the window manager offers maximize and full screen" wm_offers_states

# A real client window gets a frame and the focus.
xmessage -title velko-session-probe probe &
probe_pid=$!
probe_window=$(timeout 10 xdotool search --sync --name '^velko-session-probe$' 2>/dev/null | head -n 1)
is_framed() { xprop -id "$probe_window" _NET_FRAME_EXTENTS | grep -q '='; }
is_focused() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$probe_window" ]; }
check "a client window appears" test -n "$probe_window"
check "the window manager frames it" eventually is_framed
check "the window manager focuses it" eventually is_focused
kill "$probe_pid" 2>/dev/null

account_home=$(getent passwd "$(id -u)" | cut -d: -f6)
inside_home() { [[ $1 == "$HOME"/* && -d $1 ]]; }
check "HOME is not the account's home" test "$HOME" != "$account_home"
check "HOME is writable" touch "$HOME/probe"
for var in XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME; do
    check "$var is a folder inside HOME" inside_home "${!var:-}"
done
check "XDG_RUNTIME_DIR is private" test "$(stat -c %a "${XDG_RUNTIME_DIR:-/nonexistent}" 2>/dev/null)" = 700
check "TMPDIR is a fresh empty folder" test -d "$TMPDIR" -a -z "$(ls -A "$TMPDIR")"
check "no session bus of the user" test -z "${DBUS_SESSION_BUS_ADDRESS:-}"
[ "$failures" -eq 0 ]
