#!/usr/bin/env bash
# Runs the tests that wait for something (a window, a progress line, a signal, a burn's end) once
# more, on a machine whose every core is kept busy by another process: a wait with a fixed sleep or
# an immediate check passes on a quiet machine and fails here. CI runs it after `make test`:
#   scripts/busy-pass.sh [CTEST ARGS...]
# Every core this script may run on gets a loop of `yes > /dev/null` for the run's length; the tests
# run two at once (as on a 2-core machine), each within its own ctest limit.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/default/CTestTestfile.cmake ] || { echo "busy-pass: build first (make build)" >&2; exit 2; }

# The tests with waits: the tools' progress lines, the heavy burns beside their limits, the windows
# and the menu tools under X, the copy window's timers, the display going away, the drive's refill.
tests=(
  tools_usage test_copy_window gui_e2e_copy gui_e2e e2e_burn_hfs_limit e2e_burn_extra e2e_burn_endings
  e2e_burn_waits clients_nodisc
  app_keys app_window_ways app_display_gone app_display_gone_burning
  halvard_desktop_apps_x halvard_menu_x halvard_x keystave_pane_xvfb keystave_module_x
  tutorial_x force_quit_x preferences_apple_menu_x contextual_qt toolbox_launch_event
  toolbox_session 'DriveRun\.'
)
pattern="^($(IFS='|'; echo "${tests[*]}"))"

loops=()
stop_loops() {
  [ ${#loops[@]} -eq 0 ] || kill "${loops[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap stop_loops EXIT
for _ in $(seq "$(nproc)"); do
  yes >/dev/null &
  loops+=($!)
done
echo "busy-pass: ${#loops[@]} busy loops; the tests with waits, two at once"
ctest --preset default -j 2 -R "$pattern" "$@"
