#!/usr/bin/env bash
# Starts Torvane X. With TVX_SIMULATED_DRIVES set it runs on those simulated drives; otherwise on
# the machine's drives, or on the example machine when the machine has none. Without a display it
# runs the launch under a virtual display and prints the screenshot's path instead.
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=build/default
if [ -z "${TVX_SIMULATED_DRIVES:-}" ]; then
  example=$PWD/platform/simdrive/examples/machine.json
  # tvx-drives says on its error output why the machine's drives cannot be listed.
  if ! drives=$("$BIN/tools/drives/tvx-drives"); then
    echo "The machine's drives cannot be listed (see above): Torvane X runs on the simulated example"
    echo "machine (platform/simdrive/examples/machine.json)."
    export TVX_SIMULATED_DRIVES=$example
  elif head -1 <<<"$drives" | grep -q '; 0 drives$'; then
    echo "No optical drives found on this machine: Torvane X runs on the simulated example machine"
    echo "(platform/simdrive/examples/machine.json)."
    export TVX_SIMULATED_DRIVES=$example
  fi
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  out=$(mktemp -d "${TMPDIR:-/tmp}/torvanex-shot-XXXXXX")
  echo "No display: starting Torvane X under a virtual display."
  scripts/gui-shot.sh launch "$out" | grep -v "^screenshots in" || exit 1
  echo "The layout chooser: $out/chooser.png (the splash: $out/splash.png)"
  exit 0
fi
exec "$BIN/GUI/torvanex" "$@"
