#!/usr/bin/env bash
# choice=$(tavrel-menu ...) in a real xterm, on a virtual X display: keys
# are typed with xdotool, and xterm's print-immediate action (bound to F12)
# writes its screen to a file, read before and after the choice. Checks
# the captured choice, the status, the menu and its cancel hint (also
# after a resize), and the user's earlier lines given back exactly.
# Installs xterm, xvfb and xdotool when they are missing.
#
#   scripts/menu-xterm.sh [PATH-TO-tavrel-menu]
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
menu=${1:-$here/build/debug/bin/tavrel-menu}
[ -x "$menu" ] || { echo "menu-xterm: no program at $menu" >&2; exit 2; }
"$here/scripts/need-packages.sh" xterm xvfb xdotool || exit 2

work=$(mktemp -d)
export LC_ALL=C.UTF-8
display=:$((50 + RANDOM % 200))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
xterm_pid=""
trap '[ -n "$xterm_pid" ] && kill "$xterm_pid" 2>/dev/null; kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

cat >"$work/user.sh" <<'EOF'
printf 'earlier line one\nearlier line two\n'
choice=$("$MENU" "$@" 'Que faire ?' Jouer Lire Quitter)
st=$?
printf 'choice=[%s] status=%s\n' "$choice" "$st"
printf 'choice=[%s] status=%s\n' "$choice" "$st" >"$RESULT"
exec sleep 60
EOF

passed=0
failed=0

# Prints xterm's screen into $work/screen.txt, its empty lines left out.
print_screen() {
  rm -f "$work"/print*
  xdotool key F12
  for _ in $(seq 50); do
    ls "$work"/print* >/dev/null 2>&1 && break
    sleep 0.1
  done
  sleep 0.1
  sed '/^$/d' "$work"/print* >"$work/screen.txt" 2>/dev/null
}

# check NAME EXPECTED-LINE OPTION... -- KEY...
check() {
  local name=$1 expected=$2 options=()
  shift 2
  while [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  rm -f "$work/result"
  MENU=$menu RESULT=$work/result xterm -geometry 80x25+0+0 \
    -xrm "XTerm*printFileImmediate: $work/print" \
    -xrm 'XTerm*VT100.translations: #override <Key>F12: print-immediate()' \
    -e sh "$work/user.sh" "${options[@]}" 2>/dev/null &
  xterm_pid=$!
  sleep 1
  xdotool mousemove 100 100
  local ok=yes why=""
  for _ in $(seq 30); do
    print_screen
    grep -qF " Votre choix : " "$work/screen.txt" && break
    sleep 0.2
  done
  grep -qF "(Échap ou Ctrl+C : annuler)" "$work/screen.txt" || { ok=""; why="no menu with its hint"; }
  grep -q "earlier line" "$work/screen.txt" && { ok=""; why="the user's lines under the menu"; }
  local key
  for key in "$@"; do
    if [ "$key" = @resize ]; then
      # Smaller, which cuts the menu, then back: the menu repaints whole.
      local window
      window=$(xdotool search --pid "$xterm_pid" | head -1)
      xdotool windowsize --usehints "$window" 30 8
      sleep 0.5
      xdotool windowsize --usehints "$window" 80 25
      sleep 0.5
      print_screen
      grep -qF "(Échap ou Ctrl+C : annuler)" "$work/screen.txt" && grep -qxF "  2) Lire" "$work/screen.txt" ||
        { ok=""; why="menu not whole after a resize"; }
    else
      xdotool key "$key"
    fi
  done
  for _ in $(seq 50); do [ -s "$work/result" ] && break; sleep 0.1; done
  sleep 0.2
  print_screen
  local want
  want=$(printf 'earlier line one\nearlier line two\n%s' "$expected")
  [ "$(cat "$work/result" 2>/dev/null)" = "$expected" ] || { ok=""; why="answer $(cat "$work/result" 2>/dev/null)"; }
  [ "$(cat "$work/screen.txt")" = "$want" ] || { ok=""; [ -n "$why" ] || why="not the user's screen back"; }
  kill "$xterm_pid" 2>/dev/null
  wait "$xterm_pid" 2>/dev/null
  xterm_pid=""
  if [ -n "$ok" ]; then
    echo "ok   xterm/$name: $expected"
    passed=$((passed + 1))
  else
    echo "FAIL xterm/$name: $why"
    sed 's/^/  | /' "$work/screen.txt"
    failed=$((failed + 1))
  fi
}

check digits 'choice=[2] status=2' -- 2 Return
check down 'choice=[2] status=2' -- Down Down Return
check up-end-home 'choice=[1] status=1' -- End Up Home Return
check text-success 'choice=[Quitter] status=0' -t -s -- End Return
check escape 'choice=[] status=255' -- 2 Escape
check ctrl-c 'choice=[] status=255' -- ctrl+c
check resize 'choice=[2] status=2' -- 3 @resize Up Return
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
