#!/usr/bin/env bash
# The README's play command as a new user meets it: on a clean copy of the
# tracked files without the test, benchmark and fuzz folders, with
# pkg-config finding nothing, ./play.sh must build the game; the game then
# reads its keys from a pipe and writes to another, and this script plays it
# by halving the range after each hint until it wins, answers 0 to the replay
# question and expects exit status 0. It runs under the C.UTF-8 locale and
# expects the winning line's accented letter in UTF-8: the play build is
# statically linked, and a C library linked in must read the locale as the
# shared one does.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git ls-files -z | xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' _ |
  tar --null -T - -cf - | tar -xf - -C "$work"
rm -rf "$work/tests" "$work/bench" "$work/fuzz" "$work/build"
export PKG_CONFIG_LIBDIR="" PKG_CONFIG_PATH="" LANG=C.UTF-8
unset LC_ALL LC_CTYPE

coproc GAME { exec "$work/play.sh"; }
# Copies of the pipe ends, which stay open when the game has ended.
exec {to_game}>&"${GAME[1]}" {from_game}<&"${GAME[0]}"
game_pid=$GAME_PID

lo=0
hi=999
guess=-1
guesses=0
won=""
timeout=600 # the first line comes after the build
while IFS= read -r -t "$timeout" line <&"$from_game"; do
  timeout=20
  case $line in
  *"Bonne chance"*) printf '\r' >&"$to_game" ;;
  esac
  case $line in
  *"AU DESSUS"*) hi=$((guess - 1)) ;;
  *"EN DESSOUS"*) lo=$((guess + 1)) ;;
  esac
  case $line in
  *"Veuillez saisir un chiffre entre"*)
    if [ "$lo" -gt "$hi" ] || [ "$guesses" -ge 10 ]; then
      echo "play-check: the hints do not add up (range $lo to $hi after $guesses guesses)" >&2
      exit 1
    fi
    guess=$(((lo + hi) / 2))
    guesses=$((guesses + 1))
    printf '%d\r' "$guess" >&"$to_game"
    ;;
  *"Bravo QUORVANE"*) won=$line ;;
  *"Voulez recommencer"*) printf '0\r' >&"$to_game" ;;
  esac
done
status=0
wait "$game_pid" || status=$?
if [ -z "$won" ]; then
  echo "play-check: no win after $guesses guesses (last range $lo to $hi)" >&2
  exit 1
fi
case $won in
*"trouvé le chiffre"*) ;;
*)
  echo "play-check: the winning line is not in the locale's UTF-8: $won" >&2
  exit 1
  ;;
esac
if [ "$status" -ne 0 ]; then
  echo "play-check: the game ended with status $status, expected 0" >&2
  exit 1
fi
echo "play-check: ./play.sh built the game without the test dependencies; won in $guesses guesses, exit status 0"
