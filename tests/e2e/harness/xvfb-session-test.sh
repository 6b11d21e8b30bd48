#!/usr/bin/env bash
# xvfb-session itself: exit statuses, standard input, parallel sessions, and that nothing of a
# session outlives it.
set -u
session=$(cd "$(dirname "$0")/../../support" && pwd)/xvfb-session
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"
status_of() {
    "$@" >/dev/null 2>&1 </dev/null
    echo $?
}
dead() { ! kill -0 "$1" 2>/dev/null; }
gone() { eventually dead "$1"; }

check "the command's exit status is passed on" test "$(status_of "$session" sh -c 'exit 7')" = 7
check "a signal's end is 128 + its number" test "$(status_of "$session" sh -c 'kill -TERM $$')" = 143
check "a missing command gives 127" test "$(status_of "$session" velko-no-such-command)" = 127
check "bad usage gives 125" test "$(status_of "$session" --no-such-option true)" = 125
check "standard input reaches the command" test "$(printf 'in' | "$session" cat)" = in

# What a session leaves: record the server's, the window manager's and a stray child's process ids
# and the session folder from inside, then look for them afterwards.
record='
    n=${DISPLAY#:}
    printf "%s\n" "$(cat /tmp/.X$n-lock | tr -d " ")" > "$1/server"
    xprop -id "$(xprop -root _NET_SUPPORTING_WM_CHECK | sed "s/.*# //")" _NET_WM_PID | sed "s/.* = //" > "$1/wm"
    sleep 300 & echo $! > "$1/stray"
    dirname "$HOME" > "$1/folder"
'
"$session" sh -c "$record" sh "$work" >/dev/null 2>&1
check "the server is gone" gone "$(cat "$work/server")"
check "the window manager is gone" gone "$(cat "$work/wm")"
check "a child left running by the command is gone" gone "$(cat "$work/stray")"
check "the session folder is gone" test ! -e "$(cat "$work/folder")"

# Sessions side by side get displays of their own.
for i in 1 2 3 4; do
    "$session" sh -c 'echo "$DISPLAY" > "$1"; sleep 1' sh "$work/display$i" >/dev/null 2>&1 &
done
wait
check "parallel sessions get distinct displays" \
    test "$(sort -u "$work"/display* | wc -l)" = 4

# A session that is told to stop ends its command and itself.
"$session" sh -c 'echo $$ > "$1"; sleep 300' sh "$work/victim" >/dev/null 2>&1 &
runner=$!
for _ in $(seq 100); do [ -s "$work/victim" ] && break; sleep 0.1; done
kill -TERM "$runner"
wait "$runner"
check "a stopped session ends with 143" test $? = 143
check "a stopped session ends its command" gone "$(cat "$work/victim")"
[ "$failures" -eq 0 ]
