#!/bin/bash
# The test wrapper (hermetic-run.sh) leaves nothing, however its test ends: its folder and the
# processes the test started go when the test ends by itself, when it is stopped, when ctest kills
# the wrapper at the test's time limit (SIGKILL, which no trap sees), and when the whole run's
# process group is killed (make, ctest and every wrapper at once); a sanitizer's report fails the
# test whatever its own status.
#   hermetic-run-test.sh CTEST FAULT-PROGRAM [KIND...]
# (run under the wrapper itself: its TMPDIR is the test's own). CTEST runs a small project of tests
# through the wrapper; FAULT-PROGRAM is tvx-sanitizer-fault of the build; each KIND a fault the
# build's sanitizers report (none outside a sanitizer build).
set -u
ctest=$1
fault_program=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/wait.sh"
wrapper=$here/hermetic-run.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/hermetic-run-test.XXXXXX")
# What a wrapper failed to end runs in a session of its own, out of reach of ours: it is ended here,
# and its folder (a read-only part too) removed.
clear_left() {
  local out pid home group
  for out in "$work"/*.out; do
    [ -s "$out" ] || continue
    read -r pid home <"$out"
    [ -e "$(dirname "$home")" ] || continue
    # (the process of that test, not another that got its number since)
    if { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "HOME=$home"; then
      group=$(ps -o pgid= -p "$pid" | tr -d ' ')
      [ -n "$group" ] && kill -KILL -- "-$group" 2>/dev/null
    fi
    chmod -R u+rwX "$(dirname "$home")"
    rm -rf "$(dirname "$home")"
  done
}
trap 'clear_left; rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The test inside: says its folder, fills it (a read-only part too), leaves a process running
# that knows the folder, then waits.
cat >"$work/inner.sh" <<'INNER'
out=$1
mkdir -p "$TMPDIR/disc/ro" && echo data >"$TMPDIR/disc/ro/file" && chmod -R a-w "$TMPDIR/disc/ro"
sleep 3600 &
echo "$! $HOME" >"$out"
[ "${2:-}" = end ] && exit 0
wait
INNER

started() { [ -s "$1" ]; }
all_started() {  # OUT-FILE...
  local out
  for out in "$@"; do started "$out" || return 1; done
}
gone() {  # OUT-FILE: the inner test's folder and its process are gone
  local pid home
  read -r pid home <"$1"
  ! kill -0 "$pid" 2>/dev/null && [ ! -e "$(dirname "$home")" ]
}

# How the wrapper ends: the signal it gets (none: the test ends by itself, leaving a process).
for how in end TERM INT KILL; do
  out=$work/$how.out
  if [ "$how" = end ]; then
    bash "$wrapper" bash "$work/inner.sh" "$out" end >/dev/null 2>&1
  else
    # (a command started in the background ignores SIGINT unless told otherwise, as ctest's are not)
    env --default-signal=INT bash "$wrapper" bash "$work/inner.sh" "$out" >/dev/null 2>&1 &
    wrapped=$!
    wait_for "the wrapped test to start ($how)" started "$out" || { fail "$how: never started"; continue; }
    kill -"$how" "$wrapped"
    wait "$wrapped" 2>/dev/null
  fi
  [ -s "$out" ] || { fail "$how: the test did not run"; continue; }
  wait_for "the test's folder and process to go ($how)" gone "$out" ||
    fail "$how: left $(cut -d' ' -f2 "$out" | xargs dirname) or process $(cut -d' ' -f1 "$out")"
done

# The wrapper under ctest, as `make test` runs it: a small project of tests that run until they are
# ended. ctest kills a test at its time limit (the wrapper and every process descended from it, with
# SIGKILL); a closed terminal or a cancelled CI job kills the whole run's process group, make, ctest
# and every wrapper in it, with SIGKILL. Either way no test runs on and nothing is left in the run's
# TMPDIR.
mkdir "$work/run" "$work/run-tmp"
limit=$((5 * ${TVX_TEST_TIME_FACTOR:-1}))
{
  echo "add_test(limit bash \"$wrapper\" bash \"$work/inner.sh\" \"$work/limit.out\")"
  echo "set_tests_properties(limit PROPERTIES TIMEOUT $limit)"
  for i in 1 2 3; do
    echo "add_test(slow$i bash \"$wrapper\" bash \"$work/inner.sh\" \"$work/slow$i.out\")"
  done
} >"$work/run/CTestTestfile.cmake"
all_gone() {  # OUT-FILE...
  local out
  for out in "$@"; do gone "$out" || return 1; done
}
left_in_tmp() { ls -A "$work/run-tmp"; }

# Both runs at once, so that a wrapper that leaves a test running costs one wait, not two.
TMPDIR=$work/run-tmp "$ctest" --test-dir "$work/run" -R '^limit$' >"$work/limit.log" 2>&1 &
limited=$!
# (a background command of a script leads no process group, so setsid makes its own in place: $!)
TMPDIR=$work/run-tmp setsid "$ctest" --test-dir "$work/run" -R '^slow' -j 3 >"$work/run.log" 2>&1 &
run=$!
slow=("$work"/slow1.out "$work"/slow2.out "$work"/slow3.out)
if wait_for "the run's three tests to start" all_started "${slow[@]}"; then
  kill -KILL -- "-$run"
else
  kill -KILL -- "-$run" 2>/dev/null
  fail "the run's tests did not start: $(cat "$work/run.log")"
fi
wait "$run" 2>/dev/null
wait "$limited"
grep -q "Timeout" "$work/limit.log" || fail "ctest's limit: the test was not ended at its limit: $(cat "$work/limit.log")"
[ -s "$work/limit.out" ] || fail "ctest's limit: the test did not run"
ran=("$work"/limit.out "$work"/slow*.out)
wait_for "the tests' folders and processes to go (ctest's limit, the run's group killed)" all_gone "${ran[@]}"
for out in "${ran[@]}"; do
  [ -s "$out" ] || continue
  gone "$out" || fail "$(basename "$out" .out): left $(cut -d' ' -f2 "$out" | xargs dirname) or process $(cut -d' ' -f1 "$out")"
done
[ -z "$(left_in_tmp)" ] || fail "left in the run's TMPDIR: $(left_in_tmp)"

# A sanitizer's report, from any program of the test, fails it; a warning that is no fault does not.
report() {  # STATUS TEXT: a program that reports TEXT as a sanitizer would, then exits STATUS
  bash "$wrapper" bash -c 'printf "%s\n" "$2" >"$TVX_SANITIZER_REPORTS/asan.$$"; exit "$1"' _ "$1" "$2" \
    >/dev/null 2>"$work/report.err"
}
report 0 "==1==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x1"
[ $? -eq 1 ] || fail "a sanitizer's fault did not fail the test"
grep -q "heap-buffer-overflow" "$work/report.err" || fail "the report was not shown: $(cat "$work/report.err")"
report 77 "==1==WARNING: ThreadSanitizer: data race (pid=1)"
[ $? -eq 1 ] || fail "a data race in a skipped test did not fail it"
report 0 "==1==WARNING: ASan doesn't fully support makecontext/swapcontext functions"
[ $? -eq 0 ] || fail "a sanitizer's notice failed the test: $(cat "$work/report.err")"
report 77 ""
[ $? -eq 77 ] || fail "a skip did not pass through"

# The system's python3 (with its packages), whatever python3 the caller has first on PATH.
if [ -x /usr/bin/python3 ]; then
  mkdir "$work/other-python"
  printf '#!/bin/sh\necho other\n' >"$work/other-python/python3"
  chmod +x "$work/other-python/python3"
  which=$(PATH=$work/other-python:$PATH bash "$wrapper" python3 -c 'import os, sys; print(os.path.realpath(sys.executable))' 2>&1)
  [ "$which" = "$(readlink -f /usr/bin/python3)" ] || fail "python3 under the wrapper is not the system's: $which"
fi

# The sanitizers' own reports, from a real fault of each kind, in a program whose status the test
# ignores: each fails the test and is shown; the same program without a fault passes.
real() {  # KIND: the fault program run through the wrapper, its status thrown away
  bash "$wrapper" bash -c '"$0" "$1"; exit 0' "$fault_program" "$1" >/dev/null 2>"$work/real.err"
}
if [ $# -gt 0 ]; then
  real none
  [ $? -eq 0 ] || fail "a program without a fault failed its test: $(cat "$work/real.err")"
fi
for kind in "$@"; do
  real "$kind"
  status=$?
  [ "$status" -eq 1 ] || fail "$kind: the sanitizer's report did not fail the test (status $status)"
  grep -qE "Sanitizer|runtime error:" "$work/real.err" || fail "$kind: the report was not shown"
done

# Undefined behaviour stops the program where it happens, in C as in C++: one that went on would
# act on the wrong value, and its later faults would be the undefined behaviour's, not its own.
for kind in "$@"; do
  case $kind in undefined*) ;; *) continue ;; esac
  rm -f "$work/status"
  bash "$wrapper" bash -c '"$0" "$1"; echo $? >"$2"' "$fault_program" "$kind" "$work/status" >/dev/null 2>&1
  status=$(cat "$work/status" 2>/dev/null)
  [ -n "$status" ] || fail "$kind: the fault program did not run"
  [ "$status" != 0 ] || fail "$kind: the program went on past its undefined behaviour"
done

[ "$failures" -eq 0 ] || exit 1
echo "the wrapper leaves nothing however its test ends, and fails a test a sanitizer reported"
