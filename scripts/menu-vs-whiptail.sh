#!/usr/bin/env bash
# The same 30-entry choice with tavrel-menu and with whiptail, in an 80x25
# tmux window: the bytes each sends for its first drawing, for each Down
# (the one that scrolls the list included), for End, and in all, counted on
# the pane's output (tmux pipe-pane), so every byte the program writes counts.
#
#   scripts/menu-vs-whiptail.sh [PATH-TO-tavrel-menu]
#
# Both run with TERM=xterm-256color (MENU_TERM chooses another): a terminal
# with background colour erase, as most are; tmux's own entries lack it, and
# every cleared cell then goes out as a space, for both programs alike.
#
# Installs tmux and whiptail when they are missing (scripts/need-packages.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
menu=${1:-$here/build/release/bin/tavrel-menu}
"$here/scripts/need-packages.sh" tmux whiptail
work=$(mktemp -d)
socket=menu-vs-whiptail-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT
export TMUX_TMPDIR=$work LC_ALL=C.UTF-8
unset TMUX

entries=$(seq -s ' ' -f 'Fichier%g' 30)
pairs=$(for e in $entries; do printf '%s - ' "$e"; done)
bytes() { wc -c <"$work/out"; }
# Waits until the pane's output has not grown for 0.3 s.
quiet() {
  local before after
  after=$(bytes)
  while :; do
    before=$after
    sleep 0.3
    after=$(bytes)
    [ "$before" = "$after" ] && return
  done
}

# measure NAME COMMAND: 25 Downs, then End, then Enter.
measure() {
  local name=$1 command=$2
  : >"$work/out"
  tmux -L "$socket" new-session -d -s m -x 80 -y 25 \
    "read go; TERM=${MENU_TERM:-xterm-256color} exec $command"
  tmux -L "$socket" pipe-pane -t m -o "cat >>'$work/out'"
  tmux -L "$socket" send-keys -t m Enter
  quiet
  local drawn downs="" largest=0 start step i
  drawn=$(bytes)
  for i in $(seq 25); do
    start=$(bytes)
    tmux -L "$socket" send-keys -t m Down
    quiet
    step=$(($(bytes) - start))
    downs="$downs $step"
    [ "$step" -gt "$largest" ] && largest=$step
  done
  start=$(bytes)
  tmux -L "$socket" send-keys -t m End
  quiet
  local end=$(($(bytes) - start))
  tmux -L "$socket" send-keys -t m Enter
  sleep 0.5
  quiet
  printf '%-12s first drawing %5d bytes, largest Down %4d, End %4d, in all %5d\n' \
    "$name" "$drawn" "$largest" "$end" "$(bytes)"
  printf '%-12s each Down:%s\n' "" "$downs"
  tmux -L "$socket" kill-server 2>/dev/null || true
}

measure tavrel-menu "'$menu' -t 'Un fichier' $entries"
measure whiptail "whiptail --noitem --menu 'Un fichier' 20 40 12 $pairs"
