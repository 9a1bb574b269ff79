#!/usr/bin/env bash
# scripts/menu-terminals.sh ends every tmux and GNU screen session it
# started, whatever way it ends: here with every case failing (a stand-in
# for tavrel-menu that draws the hint, then either ends at once with the
# wrong answer or never answers), and killed by SIGTERM in the middle of
# its cases. The script runs with TMPDIR in a scratch folder of this test,
# which everything it starts inherits (the tmux servers, the screen
# sessions, the programs inside): afterwards no process may have it.
#
#   menu_terminals_cleanup.sh SCRIPT
#
# Status 77 (skipped) without tmux.
set -uo pipefail
script=$1
command -v tmux >/dev/null || { echo "SKIPPED: tmux is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0

# The processes left that the script started: their environment has our
# TMPDIR.
left_over() {
  local f pid
  for f in /proc/[0-9]*/environ; do
    pid=${f#/proc/}
    pid=${pid%/environ}
    [ "$pid" = $$ ] && continue
    if grep -qzxF "TMPDIR=$scratch" "$f" 2>/dev/null; then
      echo "$pid: $({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null)"
    fi
  done
}

# A menu that draws the cancel hint, then ends as $1 says.
make_menu() {
  cat >"$scratch/menu-$1" <<EOT
#!/bin/sh
printf '(Échap ou Ctrl+C : annuler)' >/dev/tty
[ "$1" = hangs ] && exec sleep 300
exit 3
EOT
  chmod +x "$scratch/menu-$1"
}

check_none_left() {
  local left
  sleep 0.5
  left=$(left_over)
  if [ -n "$left" ]; then
    echo "FAIL $1: processes left behind:"
    echo "$left"
    # Ours: they carry our scratch folder.
    left_over | cut -d: -f1 | xargs -r kill -KILL 2>/dev/null
    status=1
  else
    echo "ok   $1"
  fi
}

make_menu fails
make_menu hangs

# Every case fails: the script fails, and leaves nothing.
TMPDIR=$scratch bash "$script" "$scratch/menu-fails" >"$scratch/fails.log" 2>&1
if [ $? -eq 0 ]; then
  echo "FAIL failing cases: the script passed"
  status=1
fi
check_none_left "every case failing"

# Killed while its menus wait for keys.
TMPDIR=$scratch bash "$script" "$scratch/menu-hangs" >"$scratch/hangs.log" 2>&1 &
pid=$!
for _ in $(seq 100); do
  [ -n "$(left_over | grep sleep)" ] && break
  sleep 0.1
done
sleep 0.5
kill -TERM "$pid"
wait "$pid"
check_none_left "killed by SIGTERM"
exit $status
