#!/usr/bin/env bash
# The mutation run: applies each small fault of a list, one at a time, to a
# scratch copy of the source tree, rebuilds it, runs ctest, and tells which
# faults the tests kill and which survive.
#
#   scripts/mutate.sh [-n] [-f FAULTS] [-d SCRATCH] [-j JOBS] [ROW...]
#
#   -n          only check that every row still finds its text, once, in
#               the tree (no copy, no build); exits 1 when a row is stale
#   -f FAULTS   the list of faults (default: scripts/mutations.tsv)
#   -d SCRATCH  the scratch directory, kept between runs so that its build
#               is reused (default: ${TMPDIR:-/tmp}/quorvane-mutate)
#   -j JOBS     parallel build and test jobs (default: 6)
#   ROW...      only these rows, by their line number in the list
#
# A row of the list is four fields separated by tabs: the file (from the top
# of the tree), the text to find (once in that file), its replacement, and
# what a user would see with the fault. A pilcrow stands for a line break in
# the text and its replacement. Blank lines and lines starting with "#" are
# skipped. A row whose text is not in its file, or is there more
# than once, is reported "stale" and counted apart: the code changed under
# it. A fault that does not build (the debug build treats warnings as
# errors) is reported "no-build", also apart.
#
# The tree is copied as it is (uncommitted changes included, build
# directories and .git left out); the run never touches it. The build is the
# debug preset's, in SCRATCH/tree/build/debug. Prints one line per fault and
# a summary with the time the run took; exits 1 when a fault survived, 2
# when the unchanged tree does not build or pass its tests.
set -u
started=$SECONDS

root=$(cd "$(dirname "$0")/.." && pwd)
faults=$root/scripts/mutations.tsv
scratch=${TMPDIR:-/tmp}/quorvane-mutate
jobs=6
check_only=0
while getopts "nf:d:j:h" option; do
  case $option in
    n) check_only=1 ;;
    f) faults=$OPTARG ;;
    d) scratch=$OPTARG ;;
    j) jobs=$OPTARG ;;
    *) sed -n '/^set -u$/q; 2,$s/^# \{0,1\}//p' "$0"; exit 64 ;;
  esac
done
shift $((OPTIND - 1))
wanted=" $* "

[ -r "$faults" ] || { echo "mutate: cannot read $faults" >&2; exit 64; }
faults=$(cd "$(dirname "$faults")" && pwd)/$(basename "$faults")

tree=$scratch/tree
build=$tree/build/debug
log=$scratch/log

build_tree() {
  cmake --build "$build" -j"$jobs" >"$1" 2>&1
}
# Processes run from the scratch tree that outlived ctest: tmux and GNU
# screen servers that tests started leave ctest's session, so ending that
# session on a failure does not end them (nor the programs under them).
# Found by the scratch tree's path in their command line, ended by id. The
# pattern's "[/]" keeps grep from finding its own command line.
end_leftovers() {
  local round pid found
  for round in TERM KILL; do
    found=0
    for pid in $(grep -lsa -- "$tree[/]" /proc/[0-9]*/cmdline | sed 's|^/proc/||; s|/cmdline$||'); do
      [ "$pid" = "$$" ] && continue
      kill -"$round" "$pid" 2>/dev/null && found=1
    done
    [ "$found" -eq 1 ] && [ "$round" = TERM ] && sleep 0.5
  done
}
failed_line='\*\*\*(Failed|Timeout|Exception)|Failed +[0-9.]+ sec|\(Failed\)|\(Timeout\)'
run_tests() {
  # Ends at the first failing test: one is enough to kill a fault. ctest's
  # own --stop-on-failure would still wait for the tests under way, and a
  # fault that makes the program hang (output frozen by Ctrl+S, a wait that
  # never ends) keeps the long ones there up to their timeout. So ctest runs
  # in a session of its own, which is ended once its log shows a failure.
  # The log is there before the loop reads it, and shows why a test failed.
  : >"$1"
  (cd "$build" && exec setsid ctest -j"$jobs" --timeout 300 --stop-on-failure \
    --output-on-failure) >"$1" 2>&1 &
  local ctest_pid=$!
  while kill -0 "$ctest_pid" 2>/dev/null; do
    if grep -q -E "$failed_line" "$1"; then
      kill -TERM -- "-$ctest_pid" 2>/dev/null
      wait "$ctest_pid" 2>/dev/null
      end_leftovers
      return 1
    fi
    sleep 0.5
  done
  wait "$ctest_pid"
  local status=$?
  end_leftovers
  return "$status"
}
first_failure() {
  grep -m1 -E "$failed_line" "$1" |
    sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: //; s/ *#.*//; s/ \.\.\..*//; s/^ *[0-9]+ - //'
}

# The sources into the scratch tree, built and tested unchanged. Files the
# tree no longer has are removed from the copy, so that the copy builds what
# the tree builds.
prepare_scratch() {
  mkdir -p "$tree" "$log"
  echo "mutate: copying $root to $tree"
  (cd "$root" && tar --exclude=./build --exclude=./.git -cf - .) | (cd "$tree" && tar -xf - --touch)
  (cd "$tree" && find . -path ./build -prune -o -type f -print) | while read -r f; do
    [ -e "$root/$f" ] || rm -f "$tree/$f"
  done
  echo "mutate: building and testing the unchanged tree"
  if [ ! -f "$build/build.ninja" ]; then
    (cd "$tree" && cmake --preset debug) >"$log/configure.txt" 2>&1 ||
      { echo "mutate: configure failed, see $log/configure.txt" >&2; exit 2; }
  fi
  build_tree "$log/baseline-build.txt" ||
    { echo "mutate: the unchanged tree does not build, see $log/baseline-build.txt" >&2; exit 2; }
  run_tests "$log/baseline-test.txt" ||
    { echo "mutate: the unchanged tree fails $(first_failure "$log/baseline-test.txt"), see $log/baseline-test.txt" >&2; exit 2; }
}

if [ "$check_only" -eq 1 ]; then
  tree=$root
else
  prepare_scratch
fi

killed=0 survived=0 stale=0 nobuild=0
survivors=()
row=0
tab=$'\t'
pilcrow=$'\xc2\xb6'
while IFS= read -r line || [ -n "$line" ]; do
  row=$((row + 1))
  case $line in '' | '#'*) continue ;; esac
  case $wanted in '  ') ;; *" $row "*) ;; *) continue ;; esac
  # Split by hand: read would merge the two tabs around an empty field.
  file=${line%%"$tab"*} rest=${line#*"$tab"}
  find=${rest%%"$tab"*} rest=${rest#*"$tab"}
  replace=${rest%%"$tab"*} seen=${rest#*"$tab"}
  find=${find//"$pilcrow"/$'\n'}
  replace=${replace//"$pilcrow"/$'\n'}
  label="$row $file: ${seen:-?}"
  target=$tree/$file
  if [ -z "${find:-}" ] || [ ! -f "$target" ]; then
    echo "stale     $label (no such file or no text)"
    stale=$((stale + 1))
    continue
  fi
  IFS= read -r -d '' original <"$target"
  rest=${original//"$find"/}
  count=$(((${#original} - ${#rest}) / ${#find}))
  if [ "$count" -ne 1 ]; then
    echo "stale     $label (text found $count times)"
    stale=$((stale + 1))
    continue
  fi
  if [ "$check_only" -eq 1 ]; then
    echo "ok        $label"
    continue
  fi
  printf '%s' "${original/"$find"/"$replace"}" >"$target"
  if ! build_tree "$log/row$row-build.txt"; then
    echo "no-build  $label"
    nobuild=$((nobuild + 1))
  elif run_tests "$log/row$row-test.txt"; then
    echo "SURVIVED  $label"
    survived=$((survived + 1))
    survivors+=("$row")
  else
    echo "killed    $label [$(first_failure "$log/row$row-test.txt")]"
    killed=$((killed + 1))
  fi
  # Back as it was, with a new time so that the next build compiles it again.
  printf '%s' "$original" >"$target"
  touch "$target"
done <"$faults"

echo
if [ "$check_only" -eq 1 ]; then
  echo "mutate: $stale stale"
  [ "$stale" -eq 0 ]
  exit
fi
elapsed=$((SECONDS - started))
echo "mutate: $killed killed, $survived survived, $stale stale, $nobuild did not build" \
  "in $((elapsed / 60)) min $((elapsed % 60)) s (logs in $log)"
[ "$survived" -eq 0 ] || { echo "mutate: survivors: rows ${survivors[*]}"; exit 1; }
exit 0
