#!/usr/bin/env bash
# tavrel-menu as a shell script uses it, choice=$(tavrel-menu ...), on the
# terminals of tmux and GNU screen: each run types keys into a detached
# session, then reads the screen back and checks the captured choice, the
# exit status, the menu on the alternate screen in its colours while it
# waits (also after a resize), and the user's earlier lines given back
# exactly afterwards.
#
#   scripts/menu-terminals.sh [PATH-TO-tavrel-menu]
#
# Terminals: tmux as TERM=tmux-256color and as TERM=screen; GNU screen (run
# inside tmux, so that its output can be read with its colours) with
# "altscreen on" and with its default, where the alternate screen is
# ignored and the menu's window is cleared at the end instead. Without
# GNU screen its cases are skipped; without tmux all are, with status 77.
# scripts/menu-xterm.sh does the same in a real xterm.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
menu=${1:-$here/build/debug/bin/tavrel-menu}
if [ ! -x "$menu" ]; then
  echo "menu-terminals: no program at $menu" >&2
  exit 2
fi
if ! command -v tmux >/dev/null; then
  echo "menu-terminals: SKIPPED: tmux is not installed (apt-get install tmux screen)"
  exit 77
fi
have_screen=yes
command -v screen >/dev/null || have_screen=""

base=$(mktemp -d)
export TMUX_TMPDIR=$base SCREENDIR=$base/sockets LC_ALL=C.UTF-8
mkdir -m 700 "$SCREENDIR"
unset TMUX STY
# Each case on a tmux server of its own; each terminal's cases in a folder
# of its own ($work), the terminals all at once (their runs in $runs).
runs=()

# Ends everything this script started, on every way out: the terminals'
# runs first (so that they start no new session), then each tmux server,
# each GNU screen session, and last any process left that carries this
# run's mark (MENU_TERMINALS_RUN, set in every session's command: the
# programs inside, a screen session that outlived its tmux pane).
cleanup() {
  trap - EXIT HUP INT TERM
  local pid s
  for pid in "${runs[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  cat "$base"/*/sockets 2>/dev/null | while read -r s; do tmux -L "$s" kill-server 2>/dev/null; done
  if [ -n "$have_screen" ]; then
    for s in "$SCREENDIR"/*; do
      [ -e "$s" ] && screen -S "${s##*/}" -X quit >/dev/null 2>&1
    done
  fi
  for s in /proc/[0-9]*/environ; do
    if grep -qzxF "MENU_TERMINALS_RUN=$base" "$s" 2>/dev/null; then
      pid=${s#/proc/}
      kill -KILL "${pid%/environ}" 2>/dev/null
    fi
  done
  rm -rf "$base"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

passed=0
failed=0
fail() {
  echo "FAIL $name: $*"
  if [ -n "$ok" ]; then
    echo "  screen was:"
    sed 's/^/  | /' "$work/screen.txt"
    failed=$((failed + 1))
  fi
  ok=""
}

# The script a user would write, with two earlier lines and the answer.
cat >"$base/user.sh" <<'EOF'
printf 'earlier line one\nearlier line two\n'
# shellcheck disable=SC2086 # MENU_MORE: more entries, one a word
choice=$("$MENU" "$@" 'Que faire ?' Jouer Lire Quitter ${MENU_MORE:-})
st=$?
printf 'choice=[%s] status=%s\n' "$choice" "$st"
exec sleep 60
EOF

hint="(Échap ou Ctrl+C : annuler)"
screen_text() { tmux -L "$socket" capture-pane -p -t check >"$work/screen.txt"; }
screen_attrs() { tmux -L "$socket" capture-pane -p -e -N -t check >"$work/attrs.txt"; }

# Waits up to 10 s for text on the screen.
wait_for() {
  local i
  for i in $(seq 100); do
    screen_text
    grep -qF -- "$1" "$work/screen.txt" && return 0
    sleep 0.1
  done
  return 1
}

# The menu whole on the alternate screen, white on cyan over the window.
menu_shown() {
  screen_text
  screen_attrs
  grep -qxF -- "  2) Lire" "$work/screen.txt" || fail "no entry 2$1"
  grep -qF -- "$hint" "$work/screen.txt" || fail "no cancel hint$1"
  grep -q "earlier line" "$work/screen.txt" && fail "the user's lines under the menu$1"
  # Nothing sets the background back.
  grep -q $'\e\\[46m' "$work/attrs.txt" || fail "menu not on cyan$1"
  grep -qE $'\e\\[(0|49)?m' "$work/attrs.txt" && fail "a cell not on cyan$1"
  [ "$(wc -l <"$work/attrs.txt")" -eq 25 ] || fail "not 25 rows$1"
  case $terminal in tmux*)
    [ "$(tmux -L "$socket" display -p -t check '#{alternate_on}')" = 1 ] ||
      fail "not on the alternate screen$1"
    ;;
  esac
}

# check TERMINAL NAME EXPECTED-LINE OPTION... -- KEY...
# A key is a tmux key name, or @resize for a resize and back.
check() {
  local terminal=$1 case=$2
  name="$terminal/$case"
  local expected=$3
  shift 3
  local options=() more=""
  while [ "$1" != "--" ]; do
    # @long: 27 more entries, a list of 30 that scrolls.
    if [ "$1" = @long ]; then more=$(seq -s ' ' -f 'E%g' 4 30); else options+=("$1"); fi
    shift
  done
  shift
  ok=yes
  local run="MENU='$menu' MENU_MORE='$more' exec sh '$base/user.sh' ${options[*]}"
  local config=$work/tmux.conf
  case $terminal in
    tmux) echo 'set -g default-terminal tmux-256color' >"$config" ;;
    tmux-as-screen) echo 'set -g default-terminal screen' >"$config" ;;
    screen | screen-altscreen)
      echo 'set -g default-terminal tmux-256color' >"$config"
      # A hang-up (the tmux server ended) ends the session and what runs in
      # it, instead of leaving it detached.
      echo 'autodetach off' >"$work/screenrc"
      if [ "$terminal" = screen-altscreen ]; then echo 'altscreen on' >>"$work/screenrc"; fi
      run="exec screen -c '$work/screenrc' sh -c \"$run\""
      ;;
  esac
  # A command that ends at once leaves its last words on the screen.
  echo 'set -g remain-on-exit on' >>"$config"
  socket=menu-check-$$-$terminal-$case
  echo "$socket" >>"$work/sockets"
  tmux -L "$socket" -f "$config" new-session -d -s check -x 80 -y 25 \
    "export MENU_TERMINALS_RUN='$base'; $run"
  # The hint is the last thing drawn before the menu waits for a key.
  if ! wait_for "$hint"; then
    fail "no menu"
  else
    sleep 0.1
    menu_shown ""
    local key
    for key in "$@"; do
      if [ "$key" = @resize ]; then
        # Smaller, which cuts the menu, then back: the menu repaints whole.
        tmux -L "$socket" resize-window -t check -x 30 -y 8
        sleep 0.3
        tmux -L "$socket" resize-window -t check -x 80 -y 25
        wait_for "$hint"
        sleep 0.1
        menu_shown " after a resize"
      else
        tmux -L "$socket" send-keys -t check "$key"
      fi
    done
    if ! wait_for "status="; then
      fail "no answer"
    else
      sleep 0.2
      screen_text
      screen_attrs
      local want
      if [ "$terminal" = screen ]; then
        # The alternate screen ignored: the menu's window cleared.
        want=$(printf '%s\n' "$expected")
      else
        want=$(printf 'earlier line one\nearlier line two\n%s\n' "$expected")
      fi
      [ "$(sed '/^$/d' "$work/screen.txt")" = "$want" ] || fail "not the user's screen back"
      grep -q $'\e' "$work/attrs.txt" && fail "colours left on the screen"
    fi
  fi
  tmux -L "$socket" kill-server 2>/dev/null
  if [ -n "$ok" ]; then
    echo "ok   $name: $expected"
    passed=$((passed + 1))
  fi
}

# Every case on one terminal; prints a line per case, then the counts.
run_terminal() {
  local t=$1
  work=$base/$t
  mkdir "$work"
  check "$t" digits 'choice=[2] status=2' -- 2 Enter
  check "$t" down 'choice=[2] status=2' -- Down Down Enter
  check "$t" up-end-home 'choice=[1] status=1' -- End Up Home Enter
  check "$t" text-success 'choice=[Quitter] status=0' -t -s -- End Enter
  check "$t" escape 'choice=[] status=255' -- 2 Escape
  check "$t" ctrl-c 'choice=[] status=255' -- C-c
  check "$t" resize 'choice=[2] status=2' -- 3 @resize Up Enter
  check "$t" long-list 'choice=[E30] status=0' -t -s @long -- PageDown End Enter
  check "$t" long-list-digits 'choice=[E27] status=27' -t @long -- @resize 2 7 Enter
  # Long enough for the menu to be read while it waits, on a loaded machine.
  check "$t" timeout 'choice=[] status=124' --timeout 3 --
  echo "$passed $failed" >"$work/counts"
}

terminals=(tmux tmux-as-screen)
if [ -n "$have_screen" ]; then
  terminals+=(screen-altscreen screen)
else
  echo "menu-terminals: GNU screen is not installed: its cases are skipped"
fi
for t in "${terminals[@]}"; do
  run_terminal "$t" >"$base/$t.log" 2>&1 &
  runs+=($!)
done
wait
runs=()
for t in "${terminals[@]}"; do
  cat "$base/$t.log"
  read -r p f <"$base/$t/counts" || { p=0 f=1; }
  passed=$((passed + p))
  failed=$((failed + f))
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
